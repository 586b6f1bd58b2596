#pragma once
// Sets environment variables for a scope and puts the earlier values (or
// their absence) back when it ends, the last one set first.

#include <cstdlib>
#include <string>
#include <vector>

namespace kvtest {

class ScopedEnv
{
public:
    ScopedEnv() = default;
    /** Sets one variable at once; a null value removes it. */
    ScopedEnv(const char* name, const char* value) { Set(name, value); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    /** Sets name to value; a null value removes the variable. */
    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old != nullptr, old ? old : ""});
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->had)
                ::setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                ::unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved
    {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<Saved> m_saved;
};

} // namespace kvtest
