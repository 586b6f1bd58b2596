#include "syncjob.h"

#include "portable/zot-fileio_test.h"
#include "support/AssertCapture.h"
#include "support/MemFileSys.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using kvfiletest::U8;
using kvtest::MemFileSys;

struct RecordingSink : CbJobProgress
{
    void cbProgress(int percent, const CStringW& text) override { reports.push_back(std::to_string(percent) + " " + U8(text)); }
    std::vector<std::string> reports;
};

TEST(XwCreateJobSingle, DirectionsSetTheirOptions)
{
    struct Case { int direction; bool changeLimit; int percent; bool hidden; bool createTime; };
    const Case cases[] = {{0, true, 50, true, false}, {1, false, 100, false, true}, {2, false, 100, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        CSyncJob job;
        job.Opt().m_bSavePrevVers = false;
        CStringW err;
        ASSERT_TRUE(XwCreateJobSingle(u"Job", c.direction, u"mem://l/a", u"", job, err));
        const CJobOptions& o = job.Opt();
        EXPECT_EQ(o.m_direction, c.direction);
        EXPECT_EQ(o.m_bChangeLimit, c.changeLimit);
        EXPECT_EQ(o.m_nChangeLimitPercent, c.percent);
        EXPECT_EQ(o.m_bExcludeHidden, c.hidden);
        EXPECT_EQ(o.m_bExcludeSystem, c.hidden);
        EXPECT_EQ(o.m_bCopyCreateTime, c.createTime);
        EXPECT_TRUE(o.m_bSavePrevVers);
        EXPECT_EQ(U8(o.m_sJobName), "Job");
        EXPECT_EQ(U8(job.GetDir(0)), "mem://l/a");
        EXPECT_EQ(U8(job.GetDir(1)), "");
    }

    CSyncJob job;
    CStringW err;
    EXPECT_FALSE(XwCreateJobSingle(u"Job", 3, u"mem://l", u"mem://r", job, err));
    EXPECT_EQ(U8(err), "bad job type 3");
    EXPECT_EQ(job.Opt().m_direction, 0);
    EXPECT_TRUE(job.Opt().m_sJobName.IsEmpty());
    EXPECT_TRUE(job.GetDir(0).IsEmpty());

    EXPECT_FALSE(XwCreateJobSingle(u"", 1, u"mem://l", u"mem://r", job, err));
    EXPECT_EQ(U8(err), "cannot create job with empty name");
    EXPECT_EQ(job.Opt().m_direction, 1); // the options were set before the check
    EXPECT_TRUE(job.GetDir(0).IsEmpty());
}

TEST(CSyncJob, SidesSinksAndTree)
{
    CSyncJob job;
    kvtest::AssertCapture asserts;
    EXPECT_FALSE(job.SetRoot(2, XwConnectInfo()));
    EXPECT_TRUE(job.GetDir(-1).IsEmpty());
    job.SetName(u"");
    EXPECT_TRUE(asserts.Mentions(u"!sName.IsEmpty()"));

    // Setting a side drops its connected file system.
    auto* fs = new MemFileSys();
    job.m_fs[1] = fs;
    ASSERT_TRUE(job.SetDir(1, u"mem://r/x"));
    EXPECT_EQ(job.m_fs[1], nullptr);
    EXPECT_EQ(U8(job.GetDir(1)), "mem://r/x");

    RecordingSink sink;
    job.m_fs[0] = new MemFileSys();
    job.SetProgress(&sink);
    EXPECT_EQ(sink.m_pOwner, &job);
    EXPECT_EQ(job.m_fs[0]->GetProgress(), &sink);
    job.SetProgress(nullptr);
    EXPECT_EQ(job.GetProgress(), &g_dummy_job_progress);
    EXPECT_EQ(g_dummy_job_progress.m_pOwner, nullptr);

    EXPECT_FALSE(job.ResetTree());
    job.GetTree()->AddChild(u"a");
    EXPECT_TRUE(job.ResetTree());
    EXPECT_EQ(job.GetTree()->m_pFirstChild, nullptr);
    job.ReleaseJob();
    EXPECT_EQ(job.GetTree(), nullptr);
    EXPECT_EQ(job.m_fs[0], nullptr);

    ZotTermErr err;
    CStringW errText;
    EXPECT_FALSE(job.IncrementalAnalyzeItems(err, errText));
    EXPECT_EQ(err, ZotErrGeneral);
    EXPECT_EQ(U8(errText), "IncrementalAnalyzeItems not implemented");
    EXPECT_TRUE(job.FullAnalyzePre(err, errText));
}

TEST(CSyncJob, ProgressMapsThePhaseRangeAndThrottles)
{
    CSyncJob job;
    RecordingSink sink;
    job.SetProgress(&sink);
    sink.m_percentFrom = 20;
    sink.m_percentTo = 60;
    job.AnalyzeProgress(50, u"half", true);
    job.AnalyzeProgress(50, u"again", true);  // same percent within a second
    job.AnalyzeProgress(150, u"over", true);  // clipped to the phase's end
    job.AnalyzeProgress(150, u"forced", false);
    EXPECT_EQ(sink.reports, (std::vector<std::string>{"40 half", "60 over", "60 forced"}));

    sink.m_percentTo = 120;
    kvtest::AssertCapture asserts;
    job.AnalyzeProgress(100, u"x", false);
    EXPECT_TRUE(asserts.Mentions(u"percent_in_job <= 100"));

    job.OpenLogs(u"-anl", true, false);
    EXPECT_EQ(sink.m_percentFrom, 0); // the phase figures restart
    const std::string name = U8(job.m_sLogName);
    job.Opt().m_sJobName = u"Other";
    job.OpenLogs(u"-sync", false, true);
    EXPECT_EQ(U8(job.m_sLogName), name); // kept
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d{4}-\d{6}-.*-Runner--anl\.log)"))) << name;
    job.OpenLogs(u"-sync", false, false);
    EXPECT_TRUE(std::regex_match(U8(job.m_sLogName), std::regex(R"(\d{4}-\d{4}-\d{6}-.*-Other-sync\.log)")))
        << U8(job.m_sLogName);
}

TEST(CSyncJob, TemporaryFilesFollowTheFileSystemThenTheOption)
{
    struct NoTemp : MemFileSys
    {
        static XwFileSys* Make() { return new NoTemp(); }
        XwFileSys* Clone() const override { return new NoTemp(); }
        bool GetBool(int p) override { return p == FSP_NO_TEMP_FILES; }
        CStringW GetStr(int p) const override { return p == FSP_SCHEME ? u"notemp://" : MemFileSys::GetStr(p); }
    };
    FileSysLib::AddBuiltIn(&MemFileSys::MakePrototype);
    FileSysLib::AddBuiltIn(&NoTemp::Make);
    QvInitXwFileSysLib();
    CSyncJob job;
    bool byOption = false;
    job.SetDir(0, u"mem://v");
    job.Opt().m_sideOpt[0].m_bUseTempFiles = false;
    EXPECT_FALSE(job.UseTempFiles(0, byOption));
    EXPECT_TRUE(byOption);
    job.SetDir(1, u"notemp://v");
    EXPECT_FALSE(job.UseTempFiles(1, byOption));
    EXPECT_FALSE(byOption);
    job.SetDir(1, u"encr://v"); // no file system: temporary files, by option
    byOption = false;
    EXPECT_TRUE(job.UseTempFiles(1, byOption));
    EXPECT_TRUE(byOption);
    QvUninitXwFileSysLib();
    FileSysLib::RemoveBuiltIn(&MemFileSys::MakePrototype);
    FileSysLib::RemoveBuiltIn(&NoTemp::Make);

    job.Opt().m_bExcludeSystem = true;
    job.Opt().m_bExcludeEmptyFolders = true;
    EXPECT_EQ(U8(job.JobExcludeOpts()), "Exclude System, Exclude Empty Folders, ");
}

} // namespace
