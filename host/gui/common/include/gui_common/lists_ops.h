// The list and pattern files of the front panel: one folder per channel ("1" for channel 0)
// under a base folder, one JSON file per stored list, holding one object whose member named by
// the configuration's jsonRootName is its toJson array. The frequency list screen and the
// pattern screen each keep one store over their own base folder. GUI thread only; no file
// stays open between calls.
//
// Every operation that can fail answers false with a sentence for the user in `error` and
// shows nothing itself.
#pragma once

#include "gui_common/list_config.h"

#include <QString>
#include <QStringList>

#include <cstddef>

class ListsOps {
public:
    // A file longer than this is refused by load, whatever it holds.
    static constexpr std::size_t kMaxFileSize = 16u * 1024u * 1024u;

    explicit ListsOps(const QString& baseDirectory);

    QString baseDirectory() const;

    // The base folder and the 1-based channel number, joined by one "/".
    QString channelDirectory(unsigned channel) const;
    // The last path part of the trimmed name, with ".json" appended unless it ends so in any
    // letter case; so a stored name never leaves its channel folder.
    static QString normalizedFilename(const QString& name);
    QString filePath(const QString& name, unsigned channel) const;

    // Creates the channel folder and its parents; an existing folder is fine.
    bool ensureChannelDirectory(unsigned channel, QString& error) const;
    // Something (also a dangling link) is at the file's path.
    bool exists(const QString& name, unsigned channel) const;
    bool erase(const QString& name, unsigned channel, QString& error) const;
    // The regular, not hidden "*.json" files of the channel folder (letter case ignored),
    // sorted case-sensitively; the folder is created when missing.
    bool enumerate(unsigned channel, QStringList& names, QString& error) const;
    // Replaces the file as a whole: a failed write leaves the file it would replace intact.
    bool save(const QString& name, unsigned channel, const IListConfig& config, QString& error) const;
    // The configuration keeps its steps unless the whole file is accepted.
    bool load(const QString& name, unsigned channel, IListConfig& config, QString& error) const;

private:
    QString m_baseDirectory;
};
