// The working folder's lock: one holder at a time, across processes and within one, and
// free again as soon as its holder is gone, however it went.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/WorkingFolderLock.h"
#include "platform/WindowsText.h"
#include "tests/support/TempFolder.h"

using velkaro::ErrorCode;
using velkaro::platform::WorkingFolderLock;
using velkaro::test::TempFolder;

namespace {

// Where the lock is held by another process: what a second run of the tool would see.
class OtherHolder {
public:
    explicit OtherHolder(const std::string& folder);
    ~OtherHolder() { kill(); }
    bool holding() const { return holding_; }
    void kill();  // without any chance to clean up

private:
    bool holding_ = false;
#ifdef _WIN32
    PROCESS_INFORMATION process_{};
#else
    pid_t child_ = -1;
#endif
};

#ifdef _WIN32

const wchar_t* const folder_variable = L"VELKARO_LOCK_TEST_FOLDER";

// This very test program again, running only the test below, which holds the lock while
// the variable names a folder and says so on its output.
OtherHolder::OtherHolder(const std::string& folder)
{
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    const auto wide_folder = velkaro::platform::to_wide(folder);
    SetEnvironmentVariableW(folder_variable, wide_folder ? wide_folder->c_str() : L"");
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=WorkingFolderLockHolder.*";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    const bool started =
        CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process_);
    SetEnvironmentVariableW(folder_variable, nullptr);
    CloseHandle(write_end);
    if (started) {
        std::string seen;
        char buffer[256];
        DWORD got = 0;
        while (seen.find("holding the lock") == std::string::npos
               && ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            seen.append(buffer, got);
        }
        holding_ = seen.find("holding the lock") != std::string::npos;
    }
    CloseHandle(read_end);
}

void OtherHolder::kill()
{
    if (process_.hProcess == nullptr) return;
    TerminateProcess(process_.hProcess, 9);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    process_ = PROCESS_INFORMATION{};
}

TEST(WorkingFolderLockHolder, HoldsTheLockUntilKilled)
{
    const wchar_t* folder = _wgetenv(folder_variable);
    if (folder == nullptr || *folder == L'\0') GTEST_SKIP() << "run by WorkingFolderLock's tests as a second process";
    const auto lock = WorkingFolderLock::take(velkaro::platform::to_utf8(folder));
    ASSERT_TRUE(lock.has_value()) << lock.error().message;
    std::printf("holding the lock\n");
    std::fflush(stdout);
    Sleep(INFINITE);
}

#else

OtherHolder::OtherHolder(const std::string& folder)
{
    int ready[2];
    if (::pipe(ready) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
        ::close(ready[0]);
        const auto lock = WorkingFolderLock::take(folder);
        const char said = lock.has_value() ? 'y' : 'n';
        (void)!::write(ready[1], &said, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char said = 'n';
    holding_ = child_ > 0 && ::read(ready[0], &said, 1) == 1 && said == 'y';
    ::close(ready[0]);
}

void OtherHolder::kill()
{
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
}

#endif

TEST(WorkingFolderLock, AnotherProcessIsRefusedUntilTheHolderIsKilled)
{
    TempFolder folder;
    OtherHolder other(folder.path());
    ASSERT_TRUE(other.holding());

    const auto refused = WorkingFolderLock::take(folder.path());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, ErrorCode::Busy);

    // Another folder is no business of that lock.
    TempFolder elsewhere;
    EXPECT_TRUE(WorkingFolderLock::take(elsewhere.path()).has_value());

    other.kill();
    const auto taken = WorkingFolderLock::take(folder.path());
    EXPECT_TRUE(taken.has_value()) << taken.error().message;
    // Nothing was left in the folder that could go stale.
    EXPECT_TRUE(std::filesystem::is_empty(folder.fs()));
}

TEST(WorkingFolderLock, OneProcessHoldsItOnceAndGivesItUpWithTheLock)
{
    TempFolder folder;
    {
        auto first = WorkingFolderLock::take(folder.path());
        ASSERT_TRUE(first.has_value()) << first.error().message;
        // The folder by another spelling is the same folder.
#ifdef _WIN32
        std::string other_spelling = folder.path() + "\\";
        for (char& c : other_spelling) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
#else
        const std::string other_spelling = folder.path() + "/./";
#endif
        const auto second = WorkingFolderLock::take(other_spelling);
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().code, ErrorCode::Busy);

        // Moved, it is still held; the moved-from lock gives nothing up.
        WorkingFolderLock moved = std::move(*first);
        EXPECT_FALSE(WorkingFolderLock::take(folder.path()).has_value());
    }
    EXPECT_TRUE(WorkingFolderLock::take(folder.path()).has_value());
}

TEST(WorkingFolderLock, AMissingFolderIsAnErrorNotABusyLock)
{
    TempFolder folder;
    const auto missing = WorkingFolderLock::take(folder / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().code, ErrorCode::Busy);
    EXPECT_FALSE(missing.error().message.empty());
}

}  // namespace
