// The claim of a boot loader on Windows (a named mutex per device path), on the real Win32
// calls under Wine: the mutex's DACL as another account would meet it, and what each answer
// of Windows makes of an attempt at the claim.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/windows/win32_calls.h"
#include "platform/windows/win32_text.h"

namespace {

using win32::ClaimAnswer;

// A path of its own for each test, so that no claim of another test or program is met.
std::string testPath(const char* name) {
  return std::string("\\\\?\\hid#quellpad-claim-test#") + name + "#" +
         std::to_string(GetCurrentProcessId());
}

TEST(Claim, ItsMutexLetsEveryUserWaitForItAndLetItGoAndNothingElse) {
  const std::string path = testPath("dacl");
  bool heldElsewhere = true;
  win32::RealHandle claim = win32::claimPath(path, &heldElsewhere);
  ASSERT_NE(claim, nullptr) << "error " << GetLastError();
  EXPECT_FALSE(heldElsewhere);

  // The claim's own handle has only the rights it asked for: reading the DACL takes a handle
  // with READ_CONTROL, which the mutex's owner is given.
  const std::wstring name = win32::wideFromUtf8(win32::claimName(path));
  HANDLE reader = OpenMutexW(READ_CONTROL, FALSE, name.c_str());
  ASSERT_NE(reader, nullptr) << "error " << GetLastError();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(reader, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor),
            ERROR_SUCCESS);
  ASSERT_NE(dacl, nullptr) << "a null DACL grants everything to everyone";
  BYTE world[SECURITY_MAX_SID_SIZE];
  DWORD worldSize = sizeof world;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, world, &worldSize));

  ASSERT_EQ(dacl->AceCount, 1);
  void* entry = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &entry));
  const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(ace->Mask, static_cast<DWORD>(SYNCHRONIZE | MUTEX_MODIFY_STATE));
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&ace->SidStart), world));
  LocalFree(descriptor);
  CloseHandle(reader);

  // An attempt from another thread (a mutex is its owner thread's again and again), as another
  // program of any user makes it, finds the claim held.
  bool otherHeldElsewhere = false;
  win32::RealHandle otherClaim = nullptr;
  std::thread([&] { otherClaim = win32::claimPath(path, &otherHeldElsewhere); }).join();
  EXPECT_EQ(otherClaim, nullptr);
  EXPECT_TRUE(otherHeldElsewhere);
  win32::releaseClaim(claim);
}

// A mutex of that name which this user may not open stands for one made by an account that
// gave this one no rights (a build without the DACL above, or another program's).
TEST(Claim, AMutexThisUserMayNotOpenIsAClaimHeldElsewhere) {
  const std::string path = testPath("denied");
  const std::wstring name = win32::wideFromUtf8(win32::claimName(path));
  PSECURITY_DESCRIPTOR nobody = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:", SDDL_REVISION_1, &nobody,
                                                                   nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nobody, FALSE};
  HANDLE other = CreateMutexW(&attributes, FALSE, name.c_str());
  LocalFree(nobody);
  ASSERT_NE(other, nullptr);
  // Whether this system checks a named mutex's DACL when it is opened.
  HANDLE probe = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  const bool checked = probe == nullptr && GetLastError() == ERROR_ACCESS_DENIED;
  if (probe != nullptr) CloseHandle(probe);
  if (!checked) {
    CloseHandle(other);
    GTEST_SKIP() << "this system lets a mutex's DACL go unchecked (Wine): claimAnswer below";
  }
  bool heldElsewhere = false;
  EXPECT_EQ(win32::claimPath(path, &heldElsewhere), nullptr);
  EXPECT_TRUE(heldElsewhere);
  CloseHandle(other);
}

// What each answer of CreateMutexExW and WaitForSingleObject makes of the attempt.
struct AnswerCase {
  const char* name;
  bool opened;
  DWORD openError;
  DWORD waitCode;
  ClaimAnswer answer;
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, DecideTheClaim) {
  const AnswerCase& c = GetParam();
  EXPECT_EQ(win32::claimAnswer(c.opened, c.openError, c.waitCode), c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Answers,
    ::testing::Values(
        AnswerCase{"Taken", true, ERROR_SUCCESS, WAIT_OBJECT_0, ClaimAnswer::Taken},
        AnswerCase{"TakenOverAnEndedHolder", true, ERROR_SUCCESS, WAIT_ABANDONED,
                   ClaimAnswer::Taken},
        AnswerCase{"HeldByAnotherProgram", true, ERROR_SUCCESS, WAIT_TIMEOUT,
                   ClaimAnswer::HeldElsewhere},
        AnswerCase{"MadeByAnAccountThatMayNotBeJoined", false, ERROR_ACCESS_DENIED, WAIT_FAILED,
                   ClaimAnswer::HeldElsewhere},
        AnswerCase{"NotMade", false, ERROR_NOT_ENOUGH_MEMORY, WAIT_FAILED, ClaimAnswer::Failed},
        AnswerCase{"NotWaitedFor", true, ERROR_SUCCESS, WAIT_FAILED, ClaimAnswer::Failed}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
