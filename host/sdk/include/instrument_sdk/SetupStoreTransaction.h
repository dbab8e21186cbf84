// A setup store is all or nothing across channels. Each channel's file is first written in
// full beside its place, as "<file>.pending" (no listing of setups shows it: it does not end
// in ".json"); a commit mark, written atomically in the preset folder, then names every file
// of the store; only then are the pending files renamed into place and the mark removed.
//
// A crash before the mark leaves the previous setup and pending files without a mark, which
// the next start removes; a crash after it leaves a mark, whose renames the next start
// completes before the boot recall reads any setup. So a recall finds one store whole.
#pragma once

#include <string>
#include <vector>

class SetupStoreTransaction final {
public:
    // The mark's name in the preset folder.
    static constexpr const char* kMarkName = "setup-store.mark";
    static constexpr const char* kPendingSuffix = ".pending";

    // `presetFolder` holds the channel folders 1..4 ("<presetFolder>/<channel>/<file>.json").
    explicit SetupStoreTransaction(std::string presetFolder);
    // Removes the pending files of a store that was not committed.
    ~SetupStoreTransaction();
    SetupStoreTransaction(const SetupStoreTransaction&) = delete;
    SetupStoreTransaction& operator=(const SetupStoreTransaction&) = delete;

    // Takes `target` (a ".json" file in a channel folder of the preset folder) into the store
    // and answers the path the caller writes its new content to, synced; empty for a target
    // outside the preset folder's channel folders, which the store refuses.
    std::string stage(const std::string& target);

    // Writes the mark, renames every staged file into place and removes the mark. False when
    // nothing was staged or the mark could not be written (the previous setup stays whole and
    // the pending files are removed), or when a rename failed (the mark stays: the next start
    // completes the store).
    bool commit();

    // Removes the pending files staged so far; nothing in place changes.
    void discard();

    // At start-up, before any setup is read: completes the renames of a store whose mark a
    // crash left, then removes every pending file no mark names. False when a mark's rename
    // failed (the mark and its pending files are kept for the next start).
    static bool completeInterrupted(const std::string& presetFolder);

private:
    struct Staged {
        std::string relative;  // "<channel>/<file>.json", as the mark names it
        std::string target;
        std::string pending;
    };

    std::string markPath() const;

    std::string m_folder;
    std::vector<Staged> m_staged;
    bool m_committed = false;
};
