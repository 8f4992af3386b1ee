// Windows process runner: CreateProcess with three pipes, one thread per
// pipe so that a child filling one stream never blocks on the other.
#include <cwctype>
#include <thread>

#include "base/windows_text.h"
#include "tests/e2e/run_program.h"

namespace vorn::e2e {
namespace {

using windows::Utf8ToWide;

// Quotes one argument so that the child's C runtime splits it back out
// unchanged: backslashes are literal except before a double quote.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The build hands over the program's path as the build machine sees it.
// When that is a Unix path, the tests run under Wine, whose drive Z: is the
// Unix root.
std::wstring ProgramPath(const std::string& program) {
  std::wstring path = Utf8ToWide(program);
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

bool SameName(const std::wstring& entry, const std::wstring& name) {
  if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::towupper(entry[i]) != std::towupper(name[i])) return false;
  }
  return true;
}

// The parent's environment with the extra entries added or replaced (names
// compare without case, as Windows does), as a double-NUL-terminated block.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::wstring> env;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) env.emplace_back(e);
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& add : extra) {
    const std::wstring entry = Utf8ToWide(add);
    const std::wstring name = entry.substr(0, entry.find(L'='));
    std::erase_if(env, [&](const std::wstring& e) { return SameName(e, name); });
    env.push_back(entry);
  }
  std::wstring out;
  for (const auto& e : env) out += e + L'\0';
  return out + L'\0';
}

std::string ReadAll(HANDLE h) {
  std::string out;
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

void WriteAll(HANDLE h, const std::string& data) {
  size_t done = 0;
  DWORD n = 0;
  while (done < data.size() &&
         ::WriteFile(h, data.data() + done, static_cast<DWORD>(data.size() - done), &n, nullptr)) {
    done += n;
  }
}

// A pipe whose parent end stays with the parent (not inherited) and whose
// other end is inherited by the child.
bool MakePipe(HANDLE& read, HANDLE& write, bool parent_reads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!::CreatePipe(&read, &write, &sa, 0)) return false;
  return ::SetHandleInformation(parent_reads ? read : write, HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

RunResult RunChild(const std::string& program, const std::vector<std::string>& args,
                   const std::string& input, const std::vector<std::string>& env, bool no_input) {
  HANDLE in_r, in_w, out_r, out_w, err_r, err_w;
  if (!MakePipe(in_r, in_w, false) || !MakePipe(out_r, out_w, true) ||
      !MakePipe(err_r, err_w, true)) {
    return {};
  }
  const std::wstring path = ProgramPath(program);
  std::wstring cmdline = QuoteArgument(path);
  for (const auto& a : args) cmdline += L" " + QuoteArgument(Utf8ToWide(a));
  std::wstring envblock = EnvironmentBlock(env);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = no_input ? nullptr : in_r;
  si.hStdOutput = out_w;
  si.hStdError = err_w;
  PROCESS_INFORMATION pi{};
  const BOOL started =
      ::CreateProcessW(path.c_str(), cmdline.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, envblock.data(), nullptr, &si, &pi);
  // The child holds its own copies; the parent's must close so that the
  // pipes report their ends.
  ::CloseHandle(in_r);
  ::CloseHandle(out_w);
  ::CloseHandle(err_w);
  RunResult r;
  if (started) {
    std::thread feeder([&] {
      WriteAll(in_w, input);
      ::CloseHandle(in_w);
    });
    std::thread err_reader([&] { r.err = ReadAll(err_r); });
    r.out = ReadAll(out_r);
    err_reader.join();
    feeder.join();
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(pi.hProcess, &code)) r.status = code;  // unsigned 32-bit
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
  } else {
    ::CloseHandle(in_w);
  }
  ::CloseHandle(out_r);
  ::CloseHandle(err_r);
  return r;
}

}  // namespace vorn::e2e
