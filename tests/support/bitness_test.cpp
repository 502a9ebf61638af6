#include <gtest/gtest.h>

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

TEST(Bitness, RunsWithThePointerSizeItWasBuiltFor) {
  std::printf("pointer size %u\n", static_cast<unsigned>(sizeof(void*)));
  EXPECT_EQ(sizeof(void*), static_cast<size_t>(RD_EXPECTED_POINTER_SIZE));
#ifdef _WIN32
  // A 32-bit program on a 64-bit Windows (or Wine) runs under WOW64.
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_EQ(wow64 != FALSE, RD_EXPECTED_POINTER_SIZE == 4);
#endif
}
