/*
 * POSIX file helpers for the benchmark: reading and writing whole files, listing, making and
 * removing directories, making a fresh temporary directory, finding a program on PATH and the
 * benchmark's own path. Failures the benchmark cannot go on from end the process through die with
 * status 2; read_all, is_dir and on_path instead report failure by an empty or false result.
 */
#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

// Reads errno for its message, so it must be called right after the failing call, before anything
// else can change errno.
void die(const std::string& what) {
    std::fprintf(stderr, "soundext-bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

Bytes read_all(const std::string& path) {
    Bytes bytes;
    int fd = open(path.c_str(), O_RDONLY);
    // A file that cannot be opened gives no bytes, the same as an empty file; a read error
    // part-way stops with what was read so far.
    if (fd < 0) return bytes;
    unsigned char buffer[1 << 16];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    close(fd);
    return bytes;
}

void write_file(const std::string& path, const Bytes& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) die("cannot write " + path);
    const unsigned char* data = bytes.data();
    std::size_t left = bytes.size();
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; a return
    // of 0 or -1 counts as failure.
    while (left > 0) {
        ssize_t done = write(fd, data, left);
        if (done <= 0) die("cannot write " + path);
        data += done;
        left -= static_cast<std::size_t>(done);
    }
    // Errors from close are treated as write failures too.
    if (close(fd) != 0) die("cannot write " + path);
}

std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) die("cannot list " + dir);
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    // Sorted so every caller sees the entries in the same order whatever order readdir gives.
    std::sort(names.begin(), names.end());
    return names;
}

void make_dir(const std::string& dir) {
    if (mkdir(dir.c_str(), 0755) != 0) die("mkdir " + dir);
}

bool is_dir(const std::string& path) {
    struct stat st {};
    // lstat, so a symbolic link to a directory is not a directory; a missing path gives false.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void remove_tree(const std::string& dir) {
    for (const std::string& name : list_dir(dir)) {
        std::string path = dir + "/" + name;
        struct stat st {};
        // lstat again, so a linked directory is unlinked rather than followed; unlink and rmdir
        // failures are ignored, but an unlistable directory ends the process through list_dir.
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            remove_tree(path);
        else
            unlink(path.c_str());
    }
    rmdir(dir.c_str());
}

std::string fresh_temp_dir(const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, nul-terminated copy of the
    // pattern; an unset or empty TMPDIR falls back to /tmp.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) die("mkdtemp");
    return name.data();
}

std::string on_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // Going up to dirs.size() tries the last field too, and empty fields are tried as "/name"; the
    // first executable match wins, and none gives "".
    for (std::size_t from = 0; from <= dirs.size();) {
        std::size_t to = dirs.find(':', from);
        if (to == std::string::npos) to = dirs.size();
        std::string candidate = dirs.substr(from, to - from) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        from = to + 1;
    }
    return "";
}

std::string self_path(const char* argv0) {
    char path[4096];
    // readlink does not add a terminator, so the string takes the returned length; if it fails or
    // returns nothing, argv0 is used as given.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) return std::string(path, static_cast<std::size_t>(n));
    return argv0;
}

}  // namespace bench
