#include "image/IconTheme.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> IconRoots()
{
    std::vector<fs::path> roots;
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home)
        roots.emplace_back(fs::path(home) / "icons");
    else if (const char* h = std::getenv("HOME"); h && *h)
        roots.emplace_back(fs::path(h) / ".local/share/icons");
    std::string dirs = "/usr/local/share:/usr/share";
    if (const char* d = std::getenv("XDG_DATA_DIRS"); d && *d)
        dirs = d;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
        if (colon > start)
            roots.emplace_back(fs::path(dirs.substr(start, colon - start)) / "icons");
        start = colon + 1;
    }
    return roots;
}

// "<N>x<N>" folders of a theme, nearest to size first.
std::vector<fs::path> SizeFolders(const fs::path& theme, int size)
{
    std::vector<std::pair<int, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(theme, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        const std::size_t x = n.find('x');
        if (x == std::string::npos || x == 0 || n.substr(0, x) != n.substr(x + 1))
            continue;
        if (n.find_first_not_of("0123456789x") != std::string::npos)
            continue;
        const int side = std::atoi(n.c_str());
        // Larger pictures before smaller ones at the same distance: scaling
        // down keeps more of the shape.
        found.emplace_back(side >= size ? 2 * (side - size) : 2 * (size - side) + 1, it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> folders;
    for (auto& f : found)
        folders.push_back(std::move(f.second));
    return folders;
}

bool FindInTheme(const fs::path& theme, const std::vector<std::string>& files, int size, std::string& path)
{
    std::error_code ec;
    for (const fs::path& folder : SizeFolders(theme, size)) {
        std::vector<fs::path> contexts;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            contexts.push_back(it->path());
        std::sort(contexts.begin(), contexts.end());
        for (const std::string& file : files)
            for (const fs::path& context : contexts) {
                const fs::path candidate = context / file;
                if (fs::is_regular_file(candidate, ec)) {
                    path = candidate.string();
                    return true;
                }
            }
    }
    return false;
}

} // namespace

bool FindThemeIcon(const std::string& name, bool symbolic, int size, std::string& path)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    const std::string plain = name + ".png";
    const std::string shape = name + "-symbolic.symbolic.png";
    const std::vector<std::string> files = symbolic ? std::vector<std::string>{shape, plain}
                                                    : std::vector<std::string>{plain, shape};
    for (const char* theme : {kIconThemeDefault, "hicolor"})
        for (const fs::path& root : IconRoots())
            if (FindInTheme(root / theme, files, size, path))
                return true;
    return false;
}

} // namespace platform
