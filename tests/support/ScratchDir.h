#pragma once
// A test fixture whose every case gets a fresh folder under /tmp, removed
// with all it holds when the case ends.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "zot-path.h"
#include "zot-string.h"

namespace kvtest {

class ScratchDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kv-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override
    {
        if (m_root.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    CStringW WPath(const std::string& name) const { return XwPathUtf8ToUnicode(Path(name).c_str()); }
    void WriteFile(const std::string& name, const std::string& content) const
    {
        std::ofstream out(Path(name), std::ios::binary);
        out << content;
    }
    // The whole file, or "" when it cannot be read.
    std::string ReadFile(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_root;
};

} // namespace kvtest
