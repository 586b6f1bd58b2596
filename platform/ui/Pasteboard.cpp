#include "ui/Pasteboard.h"

#include <algorithm>
#include <memory>

namespace platform::ui {

Pasteboard& Pasteboard::General()
{
    return WithName("Apple CFPasteboard general");
}

Pasteboard& Pasteboard::WithName(const std::string& name)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Pasteboard>> boards;
    std::lock_guard lock(mutex);
    auto& board = boards[name];
    if (!board)
        board = std::make_unique<Pasteboard>();
    return *board;
}

long Pasteboard::DeclareTypes(const std::vector<std::string>& types)
{
    long count;
    {
        std::lock_guard lock(mutex_);
        types_.clear();
        data_.clear();
        filenames_.clear();
        for (const std::string& t : types)
            if (std::find(types_.begin(), types_.end(), t) == types_.end())
                types_.push_back(t);
        count = ++changeCount_;
    }
    Pushed();
    return count;
}

long Pasteboard::AddTypes(const std::vector<std::string>& types)
{
    long count;
    {
        std::lock_guard lock(mutex_);
        for (const std::string& t : types)
            if (std::find(types_.begin(), types_.end(), t) == types_.end())
                types_.push_back(t);
        count = changeCount_;
    }
    Pushed();
    return count;
}

long Pasteboard::ClearContents()
{
    return DeclareTypes({});
}

long Pasteboard::ChangeCount() const
{
    Pull();
    std::lock_guard lock(mutex_);
    return changeCount_;
}

std::vector<std::string> Pasteboard::Types() const
{
    Pull();
    std::lock_guard lock(mutex_);
    return types_;
}

std::optional<std::string> Pasteboard::AvailableTypeFromArray(const std::vector<std::string>& types) const
{
    Pull();
    std::lock_guard lock(mutex_);
    for (const std::string& t : types)
        if (std::find(types_.begin(), types_.end(), t) != types_.end())
            return t;
    return std::nullopt;
}

bool Pasteboard::SetData(const std::vector<std::uint8_t>& data, const std::string& type)
{
    {
        std::lock_guard lock(mutex_);
        if (std::find(types_.begin(), types_.end(), type) == types_.end())
            return false;
        data_[type] = data;
    }
    Pushed();
    return true;
}

bool Pasteboard::SetString(const std::string& s, const std::string& type)
{
    return SetData(std::vector<std::uint8_t>(s.begin(), s.end()), type);
}

bool Pasteboard::SetFilenames(const std::vector<std::string>& paths)
{
    {
        std::lock_guard lock(mutex_);
        if (std::find(types_.begin(), types_.end(), kFilenamesPboardType) == types_.end())
            return false;
        filenames_ = paths;
        // The data form is one path per line, as other programs read a file list.
        std::string joined;
        for (const std::string& p : paths)
            joined += p + "\n";
        data_[kFilenamesPboardType] = std::vector<std::uint8_t>(joined.begin(), joined.end());
    }
    Pushed();
    return true;
}

std::optional<std::vector<std::uint8_t>> Pasteboard::DataForType(const std::string& type) const
{
    Pull();
    std::lock_guard lock(mutex_);
    auto it = data_.find(type);
    if (it == data_.end() || std::find(types_.begin(), types_.end(), type) == types_.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> Pasteboard::StringForType(const std::string& type) const
{
    auto data = DataForType(type);
    if (!data)
        return std::nullopt;
    return std::string(data->begin(), data->end());
}

std::optional<std::vector<std::string>> Pasteboard::Filenames() const
{
    Pull();
    std::lock_guard lock(mutex_);
    if (data_.count(kFilenamesPboardType) == 0)
        return std::nullopt;
    return filenames_;
}

} // namespace platform::ui
