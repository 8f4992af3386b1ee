// Test helper for Windows: takes the lock a writer of the store takes (an
// exclusive LockFileEx on the one byte at offset 0xFFFFFFFFFFFFFFFF) on the
// file named by its argument, reports 'y' (or 'n') on standard output, and
// holds the lock until its standard input ends.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE file = ::CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  OVERLAPPED ov{};
  ov.Offset = 0xFFFFFFFF;
  ov.OffsetHigh = 0xFFFFFFFF;
  const bool locked =
      file != INVALID_HANDLE_VALUE &&
      ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov);
  DWORD n = 0;
  ::WriteFile(out, locked ? "y" : "n", 1, &n, nullptr);
  char c;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n > 0) {
  }
  return locked ? 0 : 1;
}
