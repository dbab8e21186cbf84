// libmodule_bsp.so as the server loads it: every callback the data base binds and every entry
// point is exported. The library is loaded into a test that does not link its objects itself.
#include "scpi_yaml/scpi_yaml.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(SharedLibrary, ExportsEveryCallbackOfTheDataBaseAndTheEntryPoints)
{
    SCPI_Command_t* list[1024] = {};
    uint32_t count = 0;
    ASSERT_EQ(scpi_yaml_load_data(KAVRI_MODULE_DB, list, 1024, &count), SCPI_YAML_STAT_OK);
    std::set<std::string> names = {"set_scpi_bsp_config_path", "get_scpi_bsp_config_path", "set_scpi_bsp_config_file",
                                   "get_scpi_bsp_config_file", "get_scpi_bsp_if",          "bsp_param_stash_init",
                                   "bsp_check_command_db"};
    size_t callbacks = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i]->get_callback_name() && names.insert(list[i]->get_callback_name()).second) ++callbacks;
    }
    scpi_yaml_free_command_resources(list, 1024);
    EXPECT_EQ(callbacks, 194u);

    void* library = ::dlopen(KAVRI_MODULE_BSP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (const std::string& name : names) {
        void* address = ::dlsym(library, name.c_str());
        EXPECT_NE(address, nullptr) << name;
        Dl_info where{};
        ASSERT_NE(::dladdr(address, &where), 0) << name;
        EXPECT_STREQ(where.dli_fname, KAVRI_MODULE_BSP_LIBRARY) << name;
    }
    ::dlclose(library);
}

}  // namespace
