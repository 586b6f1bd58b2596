#pragma once
// The pasteboard: typed data with a change count. Declaring types clears it
// and starts a new generation; adding types keeps what is there. Programs
// put plain strings, raw bytes under private type names, and file-name lists.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

inline constexpr const char* kStringPboardType = "NSStringPboardType";
inline constexpr const char* kFilenamesPboardType = "NSFilenamesPboardType";
inline constexpr const char* kURLPboardType = "NSURLPboardType";

class Pasteboard;

/**
 * Joins a pasteboard to the display's clipboard: told after each change so
 * it can offer the new contents, and asked before each read so it can take
 * in what another program put there. Called on the thread that reads or
 * writes; a bridge ignores calls from threads it does not serve.
 */
class PasteboardBridge
{
public:
    virtual ~PasteboardBridge() = default;
    virtual void WillRead(Pasteboard& board) = 0;
    virtual void DidChange(Pasteboard& board) = 0;
};

class Pasteboard
{
public:
    /** The general pasteboard, shared by the whole program. */
    static Pasteboard& General();
    /** A named pasteboard ("Apple CFPasteboard find", drag, ...), made on first use. */
    static Pasteboard& WithName(const std::string& name);

    /** Clears and declares the types; returns the new change count. */
    long DeclareTypes(const std::vector<std::string>& types);
    /** Adds types, keeping the data of types declared before; returns the change count. */
    long AddTypes(const std::vector<std::string>& types);
    /** Clears everything; returns the new change count. */
    long ClearContents();
    long ChangeCount() const;
    std::vector<std::string> Types() const;
    /** The first of the types that is declared, or nullopt. */
    std::optional<std::string> AvailableTypeFromArray(const std::vector<std::string>& types) const;

    /** Sets data for a declared type; false when the type was not declared. */
    bool SetData(const std::vector<std::uint8_t>& data, const std::string& type);
    bool SetString(const std::string& s, const std::string& type = kStringPboardType);
    /** A file-name list, kept as the data of the file-names type. */
    bool SetFilenames(const std::vector<std::string>& paths);

    /** The data of a type; nullopt when the type is absent or has no data. */
    std::optional<std::vector<std::uint8_t>> DataForType(const std::string& type) const;
    std::optional<std::string> StringForType(const std::string& type = kStringPboardType) const;
    std::optional<std::vector<std::string>> Filenames() const;

    /** Joins the pasteboard to a clipboard (null: none); the bridge must outlive this. */
    void SetBridge(PasteboardBridge* bridge) { bridge_ = bridge; }
    PasteboardBridge* Bridge() const { return bridge_; }

private:
    void Pull() const
    {
        if (PasteboardBridge* b = bridge_.load())
            b->WillRead(const_cast<Pasteboard&>(*this));
    }
    void Pushed()
    {
        if (PasteboardBridge* b = bridge_.load())
            b->DidChange(*this);
    }

    std::atomic<PasteboardBridge*> bridge_{nullptr};
    mutable std::mutex mutex_;
    long changeCount_ = 0;
    std::vector<std::string> types_;
    std::map<std::string, std::vector<std::uint8_t>> data_;
    std::vector<std::string> filenames_;
};

} // namespace platform::ui
