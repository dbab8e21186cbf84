#include "gui_common/lists_ops.h"

#include "posix/atomic_file.h"
#include "posix/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <fcntl.h>

#include <algorithm>
#include <string>

namespace {

const QString kNoBase = QStringLiteral("List base directory is empty");

// Paths go to the POSIX helpers in the same encoding Qt uses for its own file calls.
std::string nativePath(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    return std::string(encoded.constData(), static_cast<size_t>(encoded.size()));
}

}  // namespace

ListsOps::ListsOps(const QString& baseDirectory) : m_baseDirectory(baseDirectory) {}

QString ListsOps::baseDirectory() const
{
    return m_baseDirectory;
}

QString ListsOps::channelDirectory(unsigned channel) const
{
    QString folder = m_baseDirectory;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    // Widened, so the last channel number does not wrap to 0.
    return folder + QString::number(static_cast<qulonglong>(channel) + 1);
}

QString ListsOps::normalizedFilename(const QString& name)
{
    const QString trimmed = name.trimmed();
    QString file = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    if (!file.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)) file += QLatin1String(".json");
    return file;
}

QString ListsOps::filePath(const QString& name, unsigned channel) const
{
    return channelDirectory(channel) + QLatin1Char('/') + normalizedFilename(name);
}

bool ListsOps::ensureChannelDirectory(unsigned channel, QString& error) const
{
    if (m_baseDirectory.isEmpty()) {
        error = kNoBase;
        return false;
    }
    if (!QDir().mkpath(channelDirectory(channel))) {
        error = QStringLiteral("Failed to create list directory");
        return false;
    }
    return true;
}

bool ListsOps::exists(const QString& name, unsigned channel) const
{
    // Without a base the path would name a folder at the top of the file system.
    if (m_baseDirectory.isEmpty()) return false;
    const QFileInfo entry(filePath(name, channel));
    return entry.exists() || entry.isSymLink();
}

bool ListsOps::erase(const QString& name, unsigned channel, QString& error) const
{
    if (m_baseDirectory.isEmpty()) {
        error = kNoBase;
        return false;
    }
    if (!exists(name, channel)) {
        error = QStringLiteral("List file does not exist");
        return false;
    }
    if (!QFile::remove(filePath(name, channel))) {
        error = QStringLiteral("Failed to delete list file");
        return false;
    }
    return true;
}

bool ListsOps::enumerate(unsigned channel, QStringList& names, QString& error) const
{
    names.clear();
    if (!ensureChannelDirectory(channel, error)) return false;
    QDir folder(channelDirectory(channel));
    folder.setNameFilters({QStringLiteral("*.json")});  // matched without letter case
    names = folder.entryList(QDir::Files | QDir::NoSymLinks, QDir::NoSort);
    // Plain character order: capitals before small letters, whatever the locale says.
    std::sort(names.begin(), names.end());
    return true;
}

bool ListsOps::save(const QString& name, unsigned channel, const IListConfig& config, QString& error) const
{
    if (name.trimmed().isEmpty()) {
        error = QStringLiteral("Filename is empty");
        return false;
    }
    if (!ensureChannelDirectory(channel, error)) return false;

    QJsonObject document;
    document.insert(config.jsonRootName(), config.toJson());
    const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);

    const kavri::FileResult result =
        kavri::replaceFile(nativePath(filePath(name, channel)), bytes.constData(), static_cast<size_t>(bytes.size()));
    // A failed sync of the folder comes after the rename: the new file is in place.
    if (result.replaced()) return true;
    switch (result.failedStep) {
    case kavri::FileStep::Create:
    case kavri::FileStep::Rename:  // e.g. a folder where the file should be
        error = QStringLiteral("Failed to open list file for writing");
        break;
    default:
        error = QStringLiteral("Failed to write list file");
        break;
    }
    return false;
}

bool ListsOps::load(const QString& name, unsigned channel, IListConfig& config, QString& error) const
{
    if (m_baseDirectory.isEmpty()) {
        error = kNoBase;
        return false;
    }
    // One byte beyond the limit tells a file that is too long. O_NONBLOCK: a FIFO put there
    // must not hang the panel.
    std::string content;
    const kavri::FileResult read =
        kavri::readFile(nativePath(filePath(name, channel)), content, kMaxFileSize + 1, O_NONBLOCK | O_NOCTTY);
    if (!read.ok()) {
        error = QStringLiteral("Failed to open list file");
        return false;
    }
    QJsonParseError parsed{};
    const QJsonDocument document = content.size() > kMaxFileSize
                                       ? QJsonDocument()
                                       : QJsonDocument::fromJson(QByteArray::fromStdString(content), &parsed);
    if (!document.isObject() || parsed.error != QJsonParseError::NoError) {
        error = QStringLiteral("Invalid list JSON file");
        return false;
    }
    const QJsonValue root = document.object().value(config.jsonRootName());
    if (!root.isArray()) {
        error = QStringLiteral("List JSON root is missing");
        return false;
    }
    return config.fromJson(root.toArray(), error);
}
