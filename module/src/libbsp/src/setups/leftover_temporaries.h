// Temporary files that the module's own atomic writes left in its configuration folder when
// the module was killed between writing one and renaming it over its target (a stored setup,
// "powerup.inf", "rt_config.txt"). Nothing else ever removes them, so each start does.
#pragma once

#include <cstddef>
#include <string>

namespace bsp {

// Removes from the folder every regular file whose name is the temporary form of a file the
// module writes there. Never a link or a folder, never a file of another program (flash.inf
// is shared with the UDP service, which may be writing it), never anything below the folder.
// Answers the count removed.
size_t removeLeftoverTemporaries(const std::string& folder);

}  // namespace bsp
