// Prints what the home-relative paths resolve to in a fresh process, so tests can set
// the environment before the library resolves the home folder at load time.
// With the argument "clear" the home folder is forgotten first.
#include "host_utils/kavri_path.h"

#include <cstdio>
#include <cstring>

namespace {
const char* shown(const char* text)
{
    return text ? text : "(null)";
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "clear") == 0) CKavriPath::clear_all();
    CKavriPath withSlash("/service/kavri_log_service_0.txt");
    CKavriPath withoutSlash("log.txt");
    CKavriPath none(nullptr);
    std::printf("home=%s\n", shown(get_kavri_home_dir_path()));
    std::printf("slash=%s\n", shown(withSlash.get_path()));
    std::printf("plain=%s\n", shown(withoutSlash.get_path()));
    std::printf("none=%s\n", shown(none.get_path()));
    return 0;
}
