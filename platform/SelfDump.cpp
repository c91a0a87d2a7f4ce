#include "platform/SelfDump.h"

#include "platform/EndingCleanup.h"
#include "platform/KnownFolders.h"
#include "platform/SharedMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kMaxPrefix = 260;          // bytes of the prefix, its end included
constexpr int kMaxFolder = 1024;         // bytes of the folder path, its end included
constexpr int kMaxModule = 4096;         // bytes of the program's path
constexpr int kMaxBuildId = 64;          // hex digits of the build id kept
constexpr int kTrimRounds = 32;          // deletions tried at most per trim
constexpr int kMaxFrames = 64;           // backtrace frames written
constexpr int kLineBytes = 2048;         // longest line the handler composes
constexpr int kDirBufferBytes = 4096;    // one batch of directory entries
constexpr size_t kAltStackBytes = 65536; // the handler's own stack, for stack overflows
constexpr char kDefaultPrefix[] = "UnKnown";
constexpr char kDefaultFolder[] = "/Temp";
constexpr char kDumpExtension[] = ".dmp";
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};

// What the handler reads; written only by Install, before any crash can use it.
char g_prefix[kMaxPrefix];
char g_folder[kMaxFolder];
char g_module[kMaxModule];
char g_buildId[kMaxBuildId + 1];
quint32 g_sizeLimit = CSelfDump::kDefaultSizeLimit;
long g_utcOffset = 0; // seconds east of UTC when installed
std::atomic_flag g_crashing = ATOMIC_FLAG_INIT;
alignas(16) char g_altStack[kAltStackBytes];

// A line composed on the stack with no allocation.
struct CLine
{
    char text[kLineBytes];
    size_t size = 0;

    CLine &Add(const char *s)
    {
        while (*s && size + 1 < sizeof(text))
            text[size++] = *s++;
        text[size] = '\0';
        return *this;
    }
    CLine &Number(unsigned long long value, int width = 0, int base = 10)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % unsigned(base)];
            value /= unsigned(base);
        } while (value && n < int(sizeof(digits)));
        while (n < width && n < int(sizeof(digits)))
            digits[n++] = '0';
        while (n > 0 && size + 1 < sizeof(text))
            text[size++] = digits[--n];
        text[size] = '\0';
        return *this;
    }
    bool WriteTo(int fd) const
    {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, text + done, size - done);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
};

struct CCivilTime
{
    int year, month, day, hour, minute, second, millisecond;
};

// Local time from the clock and the offset taken at install (localtime is not
// safe in a handler).
CCivilTime LocalNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long local = now.tv_sec + g_utcOffset;
    long long days = local / 86400;
    long long rest = local % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days to year, month and day (proleptic Gregorian), after H. Hinnant.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day, int(rest / 3600), int(rest / 60 % 60), int(rest % 60), int(now.tv_nsec / 1000000)};
}

const char *SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    case SIGSYS:
        return "SIGSYS";
    default:
        return "signal";
    }
}

bool IsOwnDump(const char *name)
{
    const size_t prefix = std::strlen(g_prefix);
    const size_t length = std::strlen(name);
    const size_t extension = sizeof(kDumpExtension) - 1;
    return name[0] != '.' && length > prefix + 1 + extension && std::strncmp(name, g_prefix, prefix) == 0
           && name[prefix] == '_' && std::strcmp(name + length - extension, kDumpExtension) == 0;
}

struct CDirEntry
{
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// One trim round over the open folder: true when it deleted the oldest dump.
bool TrimOnce(int dirFd)
{
    if (::lseek(dirFd, 0, SEEK_SET) < 0)
        return false;
    char oldest[256] = {};
    unsigned long long total = 0;
    char buffer[kDirBufferBytes];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dirFd, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            const auto *entry = reinterpret_cast<const CDirEntry *>(buffer + at);
            at += entry->d_reclen;
            struct stat info
            {};
            if (!IsOwnDump(entry->d_name) || ::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0
                || !S_ISREG(info.st_mode))
                continue;
            total += static_cast<unsigned long long>(info.st_size) & 0xFFFFFFFFull;
            if (!oldest[0] || std::strcmp(entry->d_name, oldest) < 0) {
                std::strncpy(oldest, entry->d_name, sizeof(oldest) - 1);
            }
        }
    }
    if (!oldest[0] || total < g_sizeLimit)
        return false;
    return ::unlinkat(dirFd, oldest, 0) == 0;
}

int TrimFolderAt(int dirFd)
{
    int deleted = 0;
    for (int round = 0; round < kTrimRounds && TrimOnce(dirFd); ++round)
        ++deleted;
    return deleted;
}

bool WriteDump(int fd, int sig, const siginfo_t *info)
{
    CLine head;
    head.Add("Kestrun Messenger crash dump\nSignal: ").Number(unsigned(sig)).Add(" (").Add(SignalName(sig));
    head.Add(")\nFault address: 0x")
        .Number(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16, 16);
    head.Add("\nProcess: ").Number(unsigned(::getpid())).Add("\nModule: ").Add(g_module);
    head.Add("\nBuild id: ").Add(g_buildId).Add("\nVersion: ").Add(g_prefix).Add("\nBacktrace:\n");
    if (!head.WriteTo(fd))
        return false;
    void *frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    return ::fsync(fd) == 0 || errno == EINVAL;
}

// One section of the log: the time of the dump name (zeros when none was made).
void WriteLog(int dirFd, const CCivilTime *time, const char *dumpPath, bool written)
{
    CLine section;
    section.Add("[");
    if (time) {
        section.Number(unsigned(time->year), 4)
            .Number(unsigned(time->month), 2)
            .Number(unsigned(time->day), 2)
            .Add("_");
        section.Number(unsigned(time->hour), 2).Number(unsigned(time->minute), 2).Number(unsigned(time->second), 2);
        section.Number(unsigned(time->millisecond), 3);
    } else {
        section.Add("00000000_000000000");
    }
    section.Add("]\nPrefix=").Add(g_prefix).Add("\nDumpPath=").Add(dumpPath).Add("\nProcessId=");
    section.Number(unsigned(::getpid())).Add("\nCrashModulePath=").Add(g_module);
    section.Add("\nSuccessWriteDump=").Add(written ? "yes" : "no").Add("\n");
    const int fd = ::openat(dirFd, CSelfDump::kLogFileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    section.WriteTo(fd);
    ::close(fd);
}

void WriteCrash(int sig, const siginfo_t *info)
{
    const int dirFd = ::open(g_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return; // no folder: no dump, no log
    const CCivilTime time = LocalNow();
    CLine name;
    name.Add(g_prefix).Add("_").Number(unsigned(time.year), 4).Number(unsigned(time.month), 2);
    name.Number(unsigned(time.day), 2).Number(unsigned(time.hour), 2).Number(unsigned(time.minute), 2);
    name.Number(unsigned(time.second), 2).Add(kDumpExtension);
    CLine path;
    path.Add(g_folder).Add("/").Add(name.text);
    const int fd = ::openat(dirFd, name.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        WriteLog(dirFd, &time, path.text, false);
        ::close(dirFd);
        return;
    }
    TrimFolderAt(dirFd);
    const bool written = WriteDump(fd, sig, info);
    WriteLog(dirFd, &time, path.text, written);
    ::close(fd);
    ::close(dirFd);
}

void OnFatalSignal(int sig, siginfo_t *info, void *)
{
    // One dump per process, from the first thread that fails; a thread that
    // fails meanwhile waits, so that it cannot end the process before the dump
    // is written. The signal then ends the process as it would have.
    if (g_crashing.test_and_set()) {
        for (;;)
            ::pause();
    }
    WriteCrash(sig, info);
    // Shared memory names and the local socket's file outlive the process
    // unless removed; nothing else would remove them now.
    CSharedMemory::RemoveCreatedBlocks();
    RemoveEndingSignalPaths();
    struct sigaction fallback
    {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    ::raise(sig); // delivered when the handler returns; a fault also recurs then
}

void CopyText(char *to, size_t capacity, const QByteArray &from)
{
    const size_t n = std::min(capacity - 1, size_t(from.size()));
    std::memcpy(to, from.constData(), n);
    to[n] = '\0';
}

int FindBuildId(dl_phdr_info *info, size_t, void *)
{
    // The first object listed is the program itself.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE)
            continue;
        const char *at = reinterpret_cast<const char *>(info->dlpi_addr + header.p_vaddr);
        const char *end = at + header.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto *note = reinterpret_cast<const ElfW(Nhdr) *>(at);
            const char *desc = at + sizeof(ElfW(Nhdr)) + ((note->n_namesz + 3) & ~3u);
            if (note->n_type == NT_GNU_BUILD_ID && desc + note->n_descsz <= end) {
                const QByteArray hex = QByteArray(desc, int(note->n_descsz)).toHex();
                CopyText(g_buildId, sizeof(g_buildId), hex);
                return 1;
            }
            at = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
    return 1;
}

QString DefaultPrefix()
{
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const qsizetype dot = name.indexOf(u'.');
    return dot < 0 ? QLatin1String(kDefaultPrefix) : name.left(dot);
}

void InstallHandlers()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // backtrace loads its unwinder on first use; that must not happen in the handler.
    void *frame[1];
    ::backtrace(frame, 1);
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof(g_altStack);
    ::sigaltstack(&stack, nullptr); // this thread's stack overflows still get a dump
    struct sigaction action
    {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int sig : kFatalSignals)
        ::sigaction(sig, &action, nullptr);
}

// ---- an alternate signal stack for every thread
//
// A thread that overflows its stack can only run the handler on a stack of
// its own. The thread that installs the writer gets the static one; every
// thread started later (the program's workers, Qt's pools, the libraries')
// gets one from the start hook below for its whole life. Sanitizer builds keep
// their own thread hooks and stacks, so the hook stands aside there.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KC_THREAD_HOOK 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KC_THREAD_HOOK 0
#endif
#endif
#ifndef KC_THREAD_HOOK
#define KC_THREAD_HOOK 1
#endif

// A mapped stack with a guard page below it, given to the calling thread until destroyed.
class CThreadAltStack
{
public:
    CThreadAltStack()
    {
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        m_size = kAltStackBytes + page;
        void *base = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (base == MAP_FAILED)
            return;
        ::mprotect(base, page, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char *>(base) + page;
        stack.ss_size = kAltStackBytes;
        if (::sigaltstack(&stack, nullptr) != 0) {
            ::munmap(base, m_size);
            return;
        }
        m_pBase = base;
    }
    ~CThreadAltStack()
    {
        if (!m_pBase)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(m_pBase, m_size);
    }
    CThreadAltStack(const CThreadAltStack &) = delete;
    CThreadAltStack &operator=(const CThreadAltStack &) = delete;

private:
    void *m_pBase = nullptr;
    size_t m_size = 0;
};

struct CThreadStart
{
    void *(*routine)(void *);
    void *arg;
};

void *RunWithAltStack(void *start)
{
    const CThreadStart begin = *static_cast<CThreadStart *>(start);
    delete static_cast<CThreadStart *>(start);
    const CThreadAltStack stack; // freed on return and when the thread exits or is cancelled (unwinding)
    return begin.routine(begin.arg);
}

} // namespace

} // namespace platform

#if KC_THREAD_HOOK
// Every thread the process starts passes here first (the program's own definition
// stands in front of the C library's, for Qt's and the other libraries' calls too).
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *), void *arg)
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const Create next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (!next)
        return EAGAIN;
    auto *start = new (std::nothrow) platform::CThreadStart{routine, arg};
    if (!start)
        return next(thread, attr, routine, arg);
    const int result = next(thread, attr, platform::RunWithAltStack, start);
    if (result != 0)
        delete start;
    return result;
}
#endif

namespace platform {

BOOL CSelfDump::Install(const QString &prefix, quint32 sizeLimit, const QString &folder)
{
    QString dumpFolder = folder;
    if (dumpFolder.isEmpty()) {
        const QString program = GetProgramFolder();
        if (program.isEmpty())
            return FALSE;
        dumpFolder = program + QLatin1String(kDefaultFolder);
    }
    while (dumpFolder.size() > 1 && dumpFolder.endsWith(u'/'))
        dumpFolder.chop(1);
    CopyText(g_prefix, sizeof(g_prefix), (prefix.isEmpty() ? DefaultPrefix() : prefix).toUtf8());
    CopyText(g_folder, sizeof(g_folder), QFile::encodeName(dumpFolder));
    CopyText(g_module, sizeof(g_module), QFile::encodeName(QCoreApplication::applicationFilePath()));
    if (!g_buildId[0])
        ::dl_iterate_phdr(FindBuildId, nullptr);
    if (sizeLimit != kDefaultSizeLimit)
        g_sizeLimit = sizeLimit;
    const time_t now = ::time(nullptr);
    tm local{};
    if (::localtime_r(&now, &local))
        g_utcOffset = local.tm_gmtoff;
    InstallHandlers();
    return TRUE;
}

QString CSelfDump::GetPrefix()
{
    return QString::fromUtf8(g_prefix);
}

QString CSelfDump::GetFolder()
{
    return QFile::decodeName(g_folder);
}

quint32 CSelfDump::GetSizeLimit()
{
    return g_sizeLimit;
}

int CSelfDump::TrimFolder()
{
    const int dirFd = ::open(g_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    const int deleted = TrimFolderAt(dirFd);
    ::close(dirFd);
    return deleted;
}

} // namespace platform
