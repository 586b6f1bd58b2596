#pragma once
// File references and file URLs. A file reference names an item that
// exists (its canonical path, with every link resolved); a file URL is the
// "file://" text of a path, with bytes outside the unreserved set (and "/")
// percent-escaped and a final "/" for a folder. Two URLs are equal when
// their texts are.

#include <string>

#include "sysevents/AppleEvents.h"

namespace platform {

struct FileRef
{
    std::string path;       // canonical absolute path
    bool isFolder = false;
};

/**
 * The reference of the item at path (UTF-8 bytes).
 * @return kStatusFileNotFound when nothing is there (or the path is empty)
 */
OSStatus MakeFileRef(const std::string& path, FileRef& ref);

class FileURL
{
public:
    FileURL() = default;

    /** The URL of path as given; a folder URL ends with "/". A relative path
     *  is taken from the current folder. */
    static FileURL FromPath(const std::string& path, bool isFolder);
    /** The URL of path, a folder URL when a folder is there now. */
    static FileURL FromPathOnDisk(const std::string& path);
    /** The URL of a referenced item. */
    static FileURL FromFileRef(const FileRef& ref);
    /** Takes text as a URL as it stands ("file://..." or any other). */
    static FileURL FromText(const std::string& text);

    const std::string& Text() const { return m_text; }
    bool Empty() const { return m_text.empty(); }
    /** A "file://" URL (host empty or "localhost"). */
    bool IsFileURL() const;
    /**
     * The path of a file URL, escapes undone, without the folder's final "/"
     * (except for "/" itself).
     * @return false when this is not a file URL or an escape is broken
     */
    bool Path(std::string& path) const;
    /** The reference of the item the URL names; kStatusFileNotFound when it
     *  does not name an existing item. */
    OSStatus GetFileRef(FileRef& ref) const;

    bool operator==(const FileURL& other) const { return m_text == other.m_text; }
    bool operator!=(const FileURL& other) const { return m_text != other.m_text; }

private:
    std::string m_text;
};

} // namespace platform
