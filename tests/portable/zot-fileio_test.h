#pragma once
// Scaffolding for the file tests: a scratch folder per test, small tmpfs
// mounts for real "disk full" and "other file system" cases, and children
// that run as an unprivileged user or under a file-size limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/Child.h"
#include "support/ZotPrint.h"
#include "zot-error.h"
#include "zot-utf.h"

namespace kvfiletest {

inline CStringW W(const std::string& s)
{
    return QvUtf8ToUnicode(s.c_str());
}

inline std::string U8(const CStringW& s)
{
    const CStringA a = QvUnicodeToUtf8(s);
    return std::string(a.GetString(), size_t(a.GetLength()));
}

inline void RemoveTree(const std::string& path)
{
    nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p) == 0 ? 0 : 0; }, 16,
        FTW_DEPTH | FTW_PHYS);
}

inline void WriteBytes(const std::string& path, const std::string& data, mode_t mode = 0644)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
    fchmod(fd, mode);
    close(fd);
}

/** The content, or "<missing>" when the file cannot be opened. */
inline std::string ReadBytes(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    close(fd);
    return out;
}

/** The sorted entry names of a folder, without "." and "..". */
inline std::vector<std::string> ListNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

/** Deterministic bytes of every value. */
inline std::string Pattern(size_t n, unsigned seed = 1)
{
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = char(x >> 16);
    }
    return s;
}

inline mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

/** A folder of its own for one test, removed with everything in it. */
class ScratchDir
{
public:
    ScratchDir()
    {
        char name[] = "/tmp/kvfile-XXXXXX";
        if (mkdtemp(name))
            m_path = name;
    }
    ~ScratchDir()
    {
        if (!m_path.empty())
            RemoveTree(m_path);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool Ok() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    std::string P(const std::string& rel) const { return m_path + "/" + rel; }
    CStringW WP(const std::string& rel) const { return W(P(rel)); }

private:
    std::string m_path;
};

/** A tmpfs of a given size mounted on a fresh folder, unmounted at the end.
 *  Mounting needs privileges: Reason() says why it could not be had. */
class TmpfsMount
{
public:
    explicit TmpfsMount(const std::string& size)
    {
        if (!m_dir.Ok()) {
            m_reason = "no scratch folder";
            return;
        }
        const std::string options = "size=" + size + ",mode=0777"; // size may carry more options
        if (mount("tmpfs", m_dir.Path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
            m_reason = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + ")";
            return;
        }
        m_mounted = true;
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            umount2(m_dir.Path().c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    const std::string& Reason() const { return m_reason; }
    const std::string& Path() const { return m_dir.Path(); }
    std::string P(const std::string& rel) const { return m_dir.P(rel); }
    CStringW WP(const std::string& rel) const { return m_dir.WP(rel); }

private:
    ScratchDir m_dir;
    bool m_mounted = false;
    std::string m_reason;
};

#define KV_REQUIRE_TMPFS(var, size)                                            \
    kvfiletest::TmpfsMount var(size);                                          \
    if (var.Mounted()) {                                                       \
    } else                                                                     \
        GTEST_SKIP() << "needs a small tmpfs: " << var.Reason()

using kvtest::kNobody;
using kvtest::RunInChild;
using kvtest::RunUnprivileged;

/** Runs fn in a child whose files cannot grow beyond limit bytes: a write
 *  past it fails with EFBIG, as a device that fails after N bytes would. */
inline std::string RunWithFileSizeLimit(rlim_t limit, const std::function<std::string()>& fn)
{
    return RunInChild(
        [limit] {
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit rl = {limit, limit};
            return setrlimit(RLIMIT_FSIZE, &rl) == 0;
        },
        fn);
}

/** The system part of a failure text: "<C library text> (error <n>)". */
inline std::string SysText(int e)
{
    return std::string(std::strerror(e)) + " (error " + std::to_string(e) + ")";
}

/** Sets the file-creation mask for one test and puts the old one back. */
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
    ~ScopedUmask() { umask(m_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_old;
};

/** "<kind>|<text>" for comparing failures in one expectation. */
inline std::string Failure(const ZotTermErr& err, const CStringW& text)
{
    return std::to_string(int(err.m_kind)) + "|" + U8(text);
}

} // namespace kvfiletest
