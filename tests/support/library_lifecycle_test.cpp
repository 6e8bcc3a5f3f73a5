// The logger of the shared library starts when the library is loaded and, when it is
// unloaded, removes its temporary storage.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common_test_util.h"
#include "platform/Platform.h"

using namespace cmn_test;

TEST(LibraryLifecycle, LoadStartsTheLogAndUnloadRemovesItsFiles) {
  Scratch scratch;
  const std::string library = std::string(TLX_BINARY_DIR) + "/libtlxdll.so";
  // RTLD_NOLOAD only finds a library that is already in the process. In that case its start-up has
  // passed and cannot be observed here.
  if (::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD)) GTEST_SKIP() << "library already loaded";
  // The value is copied before setenv, which may invalidate the pointer from getenv.
  const char* old = std::getenv("BRELLOWAYTMP");
  std::string saved = old ? old : "";
  ::setenv("BRELLOWAYTMP", scratch.path().c_str(), 1);
  // The variable has to be set before this call, since the logger chooses its folder while the
  // library loads. It is restored straight afterwards, before any assertion can leave the test.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (old)
    ::setenv("BRELLOWAYTMP", saved.c_str(), 1);
  else
    ::unsetenv("BRELLOWAYTMP");
  ASSERT_NE(handle, nullptr) << ::dlerror();

  const std::string sub = scratch / "tmp_sql/tmp_0";
  auto files = plat::ListFolder(sub);
  ASSERT_EQ(files.size(), 1u);
  const std::string startup = sub + "/" + files[0];
  EXPECT_EQ(files[0].find("tmp_" + std::to_string(::getpid()) + "_1_"), 0u) << files[0];
  std::string text = ReadFile(startup);
  EXPECT_NE(text.find("============== LOGGER MACHINE INFO ================="), std::string::npos);
  EXPECT_NE(text.find("%%BRELLOWAYTMP%% [" + scratch.path() + "]"), std::string::npos);

  ASSERT_EQ(::dlclose(handle), 0);
  // dlclose may succeed without unloading, and then no clean-up has run that could be checked.
  if (::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD)) GTEST_SKIP() << "the loader kept the library";
  EXPECT_FALSE(Exists(startup));
  EXPECT_FALSE(Exists(sub));
  EXPECT_FALSE(Exists(scratch / "tmp_sql"));  // no empty folder is left behind
}
