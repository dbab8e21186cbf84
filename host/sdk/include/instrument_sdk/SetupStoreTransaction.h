// A setup store is all or nothing across channels. Each channel's file is first written in
// full beside its place, as "<file>.pending" (no listing of setups shows it: it does not end
// in ".json"), its folder synced; a commit mark, written atomically in the preset folder, then
// names every file of the store; only then are the pending files renamed into place, their
// folders synced, and the mark removed.
//
// A crash before the mark leaves the previous setup and pending files without a mark, which
// the next start removes. A mark that stands (a crash, or a rename or folder sync that failed
// after it) is completed through the same renames before any setup file is read or written
// again: by the next setup command, or at the next start. While it cannot be, setup commands
// are refused, so no store replaces the mark, no recall reads a mixed setup and no clear is
// undone by a later completion.
//
// In simulation KAVRI_SIM_FAIL="setup:rename" or "setup:folder-fsync" (with a call number and
// an errno, EIO by default; sim_env/sim_fail.h) fails a rename into place, or the sync of a
// channel folder after the renames, as if its call had.
#pragma once

#include <string>
#include <vector>

class SetupStoreTransaction final {
public:
    // The mark's name in the preset folder.
    static constexpr const char* kMarkName = "setup-store.mark";
    static constexpr const char* kPendingSuffix = ".pending";

    enum class Outcome {
        Stored,     // every file is in place, durably
        NotStored,  // no mark was written: the previous setup stays whole
        Standing,   // the mark stands: the store is completed before the next setup command or at the next start
    };

    // `presetFolder` holds the channel folders 1..4 ("<presetFolder>/<channel>/<file>.json").
    explicit SetupStoreTransaction(std::string presetFolder);
    // Removes the pending files of a store that was not committed.
    ~SetupStoreTransaction();
    SetupStoreTransaction(const SetupStoreTransaction&) = delete;
    SetupStoreTransaction& operator=(const SetupStoreTransaction&) = delete;

    // Completes a mark that stands before anything is staged; false (nothing may be staged) while
    // it cannot be.
    bool begin();

    // Takes `target` (a ".json" file in a channel folder of the preset folder) into the store
    // and answers the path the caller writes its new content to, synced with its folder; empty
    // before a successful begin() or for a target outside the preset folder's channel folders,
    // which the store refuses.
    std::string stage(const std::string& target);

    // Writes the mark, renames every staged file into place, syncs their folders and removes the
    // mark. NotStored when nothing was staged, a pending file is missing or the mark could not be
    // written durably (the pending files are removed); Standing when a rename or a folder sync
    // failed after the mark.
    Outcome commit();

    // Removes the pending files staged so far; nothing in place changes.
    void discard();

    // Before a setup file is read or written: completes the store a standing mark names (a mark
    // that names no store is removed). True when no mark stands afterwards; false while it
    // cannot be completed (the mark and its pending files are kept).
    static bool completeStanding(const std::string& presetFolder);

    // At start-up, before any setup is read: completeStanding, then, when no mark stands, the
    // removal of every pending file (and writer's temporary) of a store that was not committed.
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
    bool m_begun = false;
    bool m_committed = false;
};
