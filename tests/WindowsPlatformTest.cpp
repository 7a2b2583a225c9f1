// What the Windows build's layers share: the command line in UTF-16, calls posted to the event
// loop, and the lock that the service and a user's window share.
#include <gtest/gtest.h>

#include "platform/windows/Win32.h"
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace {

using platform::windows::Arguments;
using platform::windows::Narrow;
using platform::windows::Quoted;
using platform::windows::Wide;

// As a console or the service manager hands the line over, and as the program must read it.
TEST(CommandLine, ArgumentsArriveWholeInAnyScriptAndSurviveTheServicesRoundTrip) {
  const struct {
    const wchar_t* line;
    std::vector<std::string> arguments;
  } cases[] = {
      {LR"(utx.exe --sacn 1)", {"--sacn", "1"}},
      {LR"(utx.exe --bind "Connexion réseau")", {"--bind", "Connexion réseau"}},
      {LR"(utx.exe --serial 照明-01)", {"--serial", "照明-01"}},
      {LR"(utx.exe --serial "a \"quoted\" name")", {"--serial", R"(a "quoted" name)"}},
      {LR"(utx.exe --log "C:\Program Files\\")", {"--log", R"(C:\Program Files\)"}},
      {LR"(utx.exe "" x)", {"", "x"}},
  };
  for (const auto& [line, expected] : cases) {
    const std::vector<std::string> got = Arguments(line);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "utx.exe");
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), expected) << Narrow(line);
    // Quoted again, as the service's command line keeps them, they read back the same.
    std::wstring again = L"utx.exe";
    for (const std::string& argument : expected)
      again += L" " + Quoted(Wide(argument));
    EXPECT_EQ(Arguments(again.c_str()), got) << Narrow(again);
  }
}

TEST(PostedCalls, RunInOrderFromTheLoopAndThoseLeftAreDroppedWithIt) {
  std::vector<int> ran;
  {
    platform::windows::PostedCalls posts;
    for (int i = 0; i < 3; ++i)
      EXPECT_TRUE(posts.Post([&ran, i] { ran.push_back(i); }));
    EXPECT_TRUE(ran.empty());  // not inside Post
    MSG message;
    while (ran.size() < 3 && GetMessageW(&message, nullptr, 0, 0) > 0)
      DispatchMessageW(&message);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    posts.Post([&ran] { ran.push_back(9); });
  }
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    DispatchMessageW(&message);
  EXPECT_EQ(ran.size(), 3u);
}

// The lock is named where every session looks, and its descriptor lets the service's account and
// any signed-in user wait for it and let go of it, and nothing more.
TEST(SharedLock, IsGlobalAndOpenToTheServiceAndUsersForWaitingOnly) {
  const std::wstring name = platform::windows::GlobalName("device", R"(\\?\hid#vid_04b4#1)");
  EXPECT_EQ(name, L"Global\\usb-transmitter device //?/hid#vid_04b4#1");

  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      platform::windows::LockAccess, SDDL_REVISION_1, &descriptor, nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present);
  const struct {
    WELL_KNOWN_SID_TYPE who;
    ACCESS_MASK rights;
  } expected[] = {{WinLocalSystemSid, GENERIC_ALL},
                  {WinBuiltinAdministratorsSid, GENERIC_ALL},
                  {WinLocalServiceSid, SYNCHRONIZE | MUTEX_MODIFY_STATE},
                  {WinAuthenticatedUserSid, SYNCHRONIZE | MUTEX_MODIFY_STATE}};
  ASSERT_EQ(dacl->AceCount, std::size(expected));
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Mask, expected[i].rights) << i;
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    ASSERT_TRUE(CreateWellKnownSid(expected[i].who, nullptr, sid, &size));
    EXPECT_TRUE(EqualSid(&ace->SidStart, sid)) << i;
  }
  LocalFree(descriptor);

  // Made by one holder, opened by the next with only what it needs; owned by one at a time.
  const HANDLE first = platform::windows::SharedMutex(name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  const HANDLE second = platform::windows::SharedMutex(name);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  PSECURITY_DESCRIPTOR kept = nullptr;
  PACL keptDacl = nullptr;
  // The holders' handles cannot even read it; an administrator's can, and finds the descriptor.
  EXPECT_EQ(GetSecurityInfo(first, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &keptDacl, nullptr, &kept),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  const HANDLE reader = OpenMutexW(READ_CONTROL, FALSE, name.c_str());
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(GetSecurityInfo(reader, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &keptDacl, nullptr, &kept),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(keptDacl->AceCount, std::size(expected));
  LocalFree(kept);
  CloseHandle(reader);
  EXPECT_TRUE(ReleaseMutex(first));
  CloseHandle(first);
  CloseHandle(second);
}

}  // namespace
