/*
 * Reads update Manifests: it finds files named Manifest under a folder, parses each one's JSON
 * into a MANIFEST_DATA with its components, and works out where its package lies, refusing any
 * path that leads off the media folder. findManifests supplies the paths, fwData reads them all
 * when it is built and hands them out by index, and packageKind sorts a name by the tag it
 * contains.
 */
#include "gui_common/datafw.h"

#include "host_utils/kavri_path.h"
#include "posix/files.h"
#include "sim_env/sim_env.h"

#include <QByteArray>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

// The value of a string key; empty when missing or of another type.
QString text(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// realpath(3) of an existing path; empty when it cannot be resolved.
std::string resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The separator test keeps /media/ab from counting as inside /media/a; a folder that ends in '/'
// needs no further separator.
bool within(const std::string& path, const std::string& folder)
{
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              (folder.back() == '/' || path[folder.size()] == '/'));
}

// The Manifest's text, or empty when it cannot be read or is too long.
QByteArray manifestText(const QString& path)
{
    std::string content;
    // A failed read and a text over kManifestMaxBytes both give empty bytes, which the JSON parse
    // turns into an empty object.
    if (!kavri::readFile(path.toStdString(), content, kManifestMaxBytes + 1).ok() || content.size() > kManifestMaxBytes)
        return QByteArray();
    return QByteArray(content.data(), static_cast<int>(content.size()));
}

std::unique_ptr<MANIFEST_DATA> readManifest(const QString& path, const QString& media)
{
    const QJsonObject top = QJsonDocument::fromJson(manifestText(path)).object();
    // Unreadable or malformed text still gives a manifest, with every field empty and no
    // components.
    std::unique_ptr<MANIFEST_DATA> manifest = manifestFromJson(top);
    manifest->packagePath = packagePathFor(QFileInfo(path).absolutePath(), manifest->package, media);
    return manifest;
}

}  // namespace

PackageKind packageKind(const QString& name)
{
    // The tags are tried in this order, so a name holding both FW and FPGA counts as firmware.
    if (name.contains(QLatin1String("FW"))) return PackageKind::Firmware;
    if (name.contains(QLatin1String("FPGA"))) return PackageKind::Fpga;
    if (name.contains(QLatin1String("ZRX"))) return PackageKind::ModuleSoftware;
    return PackageKind::Unknown;
}

QString mediaFolder()
{
    const QString folder = QStringLiteral("/%1/%2").arg(QStringLiteral("media"), CKavriPath::get_user_name());
    return QString::fromStdString(kavri::builtinPath(folder.toStdString()));
}

std::unique_ptr<MANIFEST_DATA> manifestFromJson(const QJsonObject& top)
{
    auto manifest = std::make_unique<MANIFEST_DATA>();
    manifest->manifestVersion = text(top, "manifest_version");
    manifest->name = text(top, "name");
    manifest->version = text(top, "version");
    manifest->description = text(top, "description");
    manifest->package = text(top, "package");
    // A missing or non-array components value gives no components; a non-object element gives a
    // component whose fields are all empty.
    const QJsonArray components = top.value(QLatin1String("components")).toArray();
    for (const QJsonValue& element : components) {
        const QJsonObject object = element.toObject();
        auto component = std::make_unique<MANIFEST_DATA_COMPONENT>();
        component->name = text(object, "name");
        component->type = text(object, "type");
        component->action = text(object, "action");
        component->destination = text(object, "destination");
        manifest->components.push_back(std::move(component));
    }
    return manifest;
}

QString packagePathFor(const QString& manifestFolder, const QString& package, const QString& media)
{
    // NUL or any '..' segment is refused before the disk is touched, so 'a/../b' is refused even
    // where it would resolve on the medium.
    if (package.contains(QChar(0)) || package.split(QLatin1Char('/')).contains(QStringLiteral(".."))) return QString();
    const std::string mediaReal = resolved(media.toStdString());
    if (mediaReal.empty()) return QString();
    const QString path = manifestFolder + QLatin1Char('/') + package;
    // A missing package is judged by the deepest folder on its way that exists, as a link
    // there could still lead off the medium; an entry that exists but does not resolve (a
    // dangling link) is refused.
    std::string probe = path.toStdString();
    std::string real = resolved(probe);
    // Example: for <folder>/new/pkg where only <folder> exists, lstat fails on pkg and then on
    // new, and the loop stops at <folder>, whose real path is then judged.
    while (real.empty() && probe.size() > 1) {
        struct stat entry {};
        if (::lstat(probe.c_str(), &entry) == 0) return QString();
        probe = kavri::folderOf(probe);
        real = resolved(probe);
    }
    // The path is returned as written under the manifest folder, not as resolved.
    return !real.empty() && within(real, mediaReal) ? path : QString();
}

QStringList findManifests(const QString& folder)
{
    namespace fs = std::filesystem;
    QStringList found;
    std::error_code error;
    // skip_permission_denied and the error_code overloads keep an unreadable folder from throwing;
    // any other error ends the walk, keeping what was found.
    fs::recursive_directory_iterator walk(folder.toStdString(), fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        std::error_code typeError;
        // symlink_status does not follow links, so a link named Manifest is skipped even when it
        // points at a regular file.
        if (entry.path().filename() == "Manifest" && entry.symlink_status(typeError).type() == fs::file_type::regular)
            found << QString::fromStdString(entry.path().string());
    }
    return found;
}

fwData::fwData(const QStringList& paths)
{
    if (!paths.isEmpty()) init_cmd_config(paths);
}

fwData::~fwData() = default;

int fwData::init_cmd_config(const QStringList& paths)
{
    const QString media = mediaFolder();
    for (const QString& path : paths) {
        try {
            m_manifests.push_back(readManifest(path, media));
        } catch (...) {
            // Manifests read before the failing one stay in m_manifests; the rest are not read.
            throw std::runtime_error("Error reading fw file ");
        }
    }
    return 0;
}

MANIFEST_DATA* fwData::at(std::size_t index) const
{
    return index < m_manifests.size() ? m_manifests[index].get() : nullptr;
}
