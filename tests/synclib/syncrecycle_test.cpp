/*
 * Tests how replaced or deleted files are kept in the "_saved_" and "_history_" folders of a sync
 * side, how the recycle database records the saved ones, and how cleanup later deletes what is
 * past its keep days. The tests work on side 1 of the fixture's job: a file is kept, the database
 * is saved, the in-memory database is replaced by an empty one to stand for the next phase, and a
 * load or cleanup then starts from disk. Time comes from a settable clock, so days pass by
 * changing one variable. Database files are written and checked through gzip and a python script
 * as well as through the program's own Load and Save, so an error shared by Load and Save cannot
 * hide.
 */
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <string>

#include "FileOpFixture.h"
#include "support/Peer.h"
#include "zot-log.h"
#include "zot-path.h"

namespace {

using kvfiletest::U8;
using kvfiletest::W;
namespace fs = std::filesystem;

// A fixed start time keeps the ages exact. It also fits the 32-bit time that a record holds.
constexpr time_t kNow = 1750000000;
constexpr time_t kDay = 86400;
// The time that TestClock reports. Tests move it forward between phases, so anything that must
// count as "now" has to be set before the call under test.
time_t g_now = kNow;
time_t TestClock() { return g_now; }

class Recycle : public kvsync::FileOpTest
{
protected:
    // The clock is installed after the base set-up. g_now is reset here because it is a global
    // that an earlier test may have moved days ahead.
    void SetUp() override
    {
        FileOpTest::SetUp();
        g_now = kNow;
        XwSetLogClock(&TestClock);
    }
    // Takes TestClock out again before the base class tears down, so that it does not stay
    // installed after the test.
    void TearDown() override
    {
        XwSetLogClock(nullptr);
        FileOpTest::TearDown();
    }
    // Moves one file of side 1 out of the way, with the arguments that are the same throughout.
    // The path is relative to the side's root and starts with a slash; a failure leaves its reason
    // in the fixture's err and errText.
    bool Keep(const char16_t* path, bool loser = false, XwKeptThen then = XwKeptThen::Removed)
    {
        return XwMoveFileToRecycleHistoryBin(job, 1, job.m_fs[1], path, loser, then, err, errText);
    }
    // Returns a reference into the job, so assigning a new XwRecycledDB to it drops every record
    // in memory and makes the next call read the database from disk again.
    XwRecycledDB& Db() { return job.m_side[1].m_recycledDB; }
    /** The records of a stored database, as python3 reads gzip -dc's output. */
    std::string StoredRecords(const std::string& path)
    {
        // The file is unpacked by the gzip program and parsed by the python script, which gets the
        // plain text on standard input. The result is JSON text that tests can search or compare
        // as a whole; an empty database gives "[]".
        const std::string gzip = kvtest::FindPeer("gzip");
        EXPECT_FALSE(gzip.empty());
        std::string plain, json;
        EXPECT_EQ(kvtest::RunPeer({gzip, "-dc", path}, "", plain), 0);
        EXPECT_EQ(kvtest::RunPeer({KV_PYTHON3, kvtest::SourceDir() + "/tests/support/state_tic.py", "recycled"}, plain,
                                  json),
                  0)
            << plain;
        return json;
    }
    /** Writes a database file from its plain content. */
    void PutDb(const std::string& name, const std::string& plain)
    {
        // The parent folder has to exist before the plain copy is written. That copy stays beside
        // the database under the added ending ".plain". The ASSERT below ends this helper alone,
        // not the test that called it.
        fs::create_directories(fs::path(Path(name)).parent_path());
        WriteFile(name + ".plain", plain);
        std::string out;
        ASSERT_EQ(kvtest::RunPeer({kvtest::FindPeer("gzip"), "-c", Path(name + ".plain")}, "", out), 0);
        fs::create_directories(fs::path(Path(name)).parent_path());
        WriteFile(name, out);
    }
    void Age(const std::string& name, time_t t)
    {
        // Sets access and modification time alike, so a file written a moment ago can pass for one
        // that is days old on the test clock.
        struct utimbuf u{t, t};
        ASSERT_EQ(utime(Path(name).c_str(), &u), 0);
    }
};

// Checks the format in both directions: what Save writes must be readable by other tools, and Load
// must take what another writer produces while refusing ambiguous or incomplete content.
TEST_F(Recycle, TheDatabaseFileIsGzippedTicThatAnotherReaderReads)
{
    XwRecycledDB db;
    db.m_items[u"/a/b.txt"] = {u"/a/b.txt", 1700000000u, true, false};
    db.m_items[u"/\u00e9 x"] = {u"/\u00e9 x", 7u, false, false};
    // The last value, true here alone, marks the record as purged. Save must leave it out, which
    // is why two of the three records come back below.
    db.m_items[u"/gone"] = {u"/gone", 9u, false, true};
    ASSERT_TRUE(db.Save(WPath("db._xw"), err, errText)) << U8(errText);
    const std::string json = StoredRecords(Path("db._xw"));
    EXPECT_NE(json.find("{\"s\": \"/a/b.txt\", \"t\": 1700000000}"), std::string::npos) << json;
    // The script prints non-ASCII characters as JSON escapes, so the expected text holds a
    // backslash sequence and not the letter itself.
    EXPECT_NE(json.find("{\"s\": \"/\\u00e9 x\", \"t\": 7}"), std::string::npos) << json;
    EXPECT_EQ(json.find("/gone"), std::string::npos) << "a purged record is not written again";

    XwRecycledDB back;
    ASSERT_TRUE(back.Load(WPath("db._xw"), err, errText)) << U8(errText);
    ASSERT_EQ(back.m_items.size(), 2u);
    EXPECT_EQ(back.m_items.at(u"/a/b.txt").m_tRecycled, 1700000000u);
    // The record was saved with this flag set. It must come back cleared, because it describes the
    // phase that made the record and not the stored data.
    EXPECT_FALSE(back.m_items.at(u"/a/b.txt").m_bNew);

    // Another writer's order and unknown tags are accepted; a path twice is not.
    PutDb("other._xw", "[x=1|m(\n[t=3|q:1:z|s:2:/a|]\n[s:2:/b|t=4|])]");
    // A string is written as tag, byte length and bytes, as in "s:2:/a", so a length must match
    // its text when one of these literals is edited. Here the time comes before the path in one
    // record and after it in the other, and the tags x and q are not known to the reader.
    ASSERT_TRUE(back.Load(WPath("other._xw"), err, errText)) << U8(errText);
    EXPECT_EQ(back.m_items.at(u"/a").m_tRecycled, 3u);
    PutDb("twice._xw", "[m(\n[s:2:/a|t=3|]\n[s:2:/a|t=4|])]");
    EXPECT_FALSE(back.Load(WPath("twice._xw"), err, errText));
    EXPECT_EQ(err.m_kind, ZotErrGeneral);
    EXPECT_EQ(U8(errText), "key already in map: /a");
    PutDb("cut._xw", "[m(\n[s:2:/a|t=3|]");
    // The closing brackets are missing. The one whole record before the cut must not turn this
    // into a successful load.
    EXPECT_FALSE(back.Load(WPath("cut._xw"), err, errText));
}

TEST_F(Recycle, StoredPathsThatLeaveTheSavedFolderAreDroppedAndNeverDeleted)
{
    // Six unusable paths and one good one, /ok.txt: climbing up, an empty component, a dot
    // component, an empty path, a path without leading slash and one with a zero byte. That last
    // record is built with an explicit length of 16, since a plain C string would end at the zero
    // byte. All have time 1, so age alone would make each of them due for deletion.
    const std::string bad = std::string("[m(") + "\n[s:17:/../../victim.txt|t=1|]" + "\n[s:5:/a//b|t=1|]" +
                            "\n[s:4:/./c|t=1|]" + "\n[s:0:|t=1|]" + "\n[s:8:relative|t=1|]" +
                            std::string("\n[s:4:/a\0b|t=1|]", 16) + "\n[s:7:/ok.txt|t=1|])]";
    // Both places a database can live in are tried: the side's own state folder, and the local
    // folder named by m_sXwDataUrl when m_bNoXwData is set.
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "local database" : "database on the side");
        log.lines.clear();
        Db() = XwRecycledDB();
        job.Opt().m_sideOpt[1].m_bNoXwData = local;
        std::string base = "right/_xwdata_";
        if (local) {
            base = "mirror/m";
            job.m_side[1].m_sXwDataUrl = WPath(base);
        }
        PutDb(base + "/_recycled_db._xw", bad);
        Put(base + "/_saved_/ok.txt", "ok");
        Put(base + "/victim.txt", "must stay");
        // The file system would resolve "_saved_/a//b" to this very file, so it survives only if
        // the record is dropped and not merely tidied up.
        Put(base + "/_saved_/a/b", "must stay");
        ASSERT_TRUE(XwDoCleanupRecycled(job, 1, err, errText)) << U8(errText);
        EXPECT_EQ(ReadFile(base + "/victim.txt"), "must stay");
        EXPECT_EQ(ReadFile(base + "/_saved_/a/b"), "must stay");
        EXPECT_FALSE(Exists(Path(base + "/_saved_/ok.txt")));
        EXPECT_TRUE(log.Has("1 Recycled DB ")) << log.All();
        EXPECT_TRUE(log.Has("dropped record with unusable path '/../../victim.txt'")) << log.All();
        // Nothing remains: the record of ok.txt went with its file, and the dropped records are
        // not written back.
        EXPECT_EQ(StoredRecords(Path(base + "/_recycled_db._xw")), "[]");
    }
}

// The folders a cleanup empties are removed from the saved area the file
// was in: the side's own, or the local one of a side without a state
// folder. An empty folder of the same name in the other area is not ours.
TEST_F(Recycle, TheCleanupRemovesTheFoldersItEmptiedInTheSavedAreaOfTheFile)
{
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "local saved area" : "saved area on the side");
        log.lines.clear();
        Db() = XwRecycledDB();
        job.Opt().m_sideOpt[1].m_bNoXwData = local;
        job.m_side[1].m_sXwDataUrl = WPath("mirror/m");
        const std::string ours = local ? "mirror/m" : "right/_xwdata_";
        const std::string other = local ? "right/_xwdata_" : "mirror/m";
        fs::remove_all(Path(ours + "/_saved_"));
        fs::remove_all(Path(other + "/_saved_"));
        // The first file has time 1 and is long overdue. The second has a time far beyond kNow
        // that still fits 32 bits, so it is not due and its folder must stay.
        PutDb(ours + "/_recycled_db._xw", "[m(\n[s:12:/a/b/old.txt|t=1|]\n[s:10:/c/new.txt|t=4000000000|])]");
        Put(ours + "/_saved_/a/b/old.txt", "old");
        Put(ours + "/_saved_/c/new.txt", "new");
        // An empty folder with the same relative name in the other area. It would vanish if the
        // folder removal looked at the wrong area.
        fs::create_directories(Path(other + "/_saved_/a/b"));
        ASSERT_TRUE(XwDoCleanupRecycled(job, 1, err, errText)) << U8(errText);
        // Deleting old.txt empties b, and removing b empties a, so the whole branch has to go and
        // not just the innermost folder.
        EXPECT_FALSE(Exists(Path(ours + "/_saved_/a"))) << log.All();
        EXPECT_EQ(ReadFile(ours + "/_saved_/c/new.txt"), "new");
        EXPECT_TRUE(fs::is_directory(Path(other + "/_saved_/a/b")));
        EXPECT_FALSE(log.Has("Listing Recycled Folder")) << log.All();
        EXPECT_FALSE(log.Has("Deleting Recycled Folder")) << log.All();
    }
}

// Both records have clean paths and are overdue, so the path check alone does not protect the
// files. What is tested is that a symbolic link on the way, below "_saved_" or in place of it,
// does not lead the deletion elsewhere.
TEST_F(Recycle, StoredPathsThroughALinkInTheSavedFolderNeverDeleteOutsideIt)
{
    const std::string records = "[m(\n[s:7:/sub/f1|t=1|]\n[s:7:/sub/f2|t=1|])]";
    struct Case { bool local; const char* link; };
    const Case cases[] = {{false, "_saved_/sub"}, {false, "_saved_"}, {true, "_saved_/sub"}, {true, "_saved_"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.local ? "local " : "side ") + c.link);
        Db() = XwRecycledDB();
        job.Opt().m_sideOpt[1].m_bNoXwData = c.local;
        const std::string base = c.local ? "mirror/m" : "right/_xwdata_";
        job.m_side[1].m_sXwDataUrl = WPath("mirror/m");
        fs::remove_all(Path(base + "/_saved_"));
        fs::remove_all(Path("decoy"));
        // The decoy files are placed where the records would really lead. With the link at
        // "_saved_", /sub/f1 resolves to decoy/sub/f1; with the link at "_saved_/sub", it resolves
        // to decoy/f1.
        const std::string decoy = std::string(c.link) == "_saved_" ? "decoy/sub" : "decoy";
        Put(decoy + "/f1", "must stay");
        Put(decoy + "/f2", "must stay");
        fs::create_directories(Path("mirror/m"));
        fs::create_directories(fs::path(Path(base + "/" + c.link)).parent_path());
        fs::create_symlink(Path("decoy"), Path(base + "/" + c.link));
        PutDb(base + "/_recycled_db._xw", records);
        // The result is ignored on purpose: whether cleanup reports success or failure here is
        // left open, and only the files behind the link matter.
        XwDoCleanupRecycled(job, 1, err, errText);
        EXPECT_EQ(ReadFile(decoy + "/f1"), "must stay");
        EXPECT_EQ(ReadFile(decoy + "/f2"), "must stay");
        EXPECT_TRUE(fs::is_directory(Path(decoy)));
        // Removes the link itself and not the folder it points to, so the next case can build its
        // own layout.
        fs::remove(Path(base + "/" + c.link));
    }
}

TEST_F(Recycle, KeepsTheLastPreviousVersionOrStampedPastVersions)
{
    // The second save of a path replaces the first.
    for (const char* body : {"v1", "v2"}) {
        Put("right/a/b.txt", body);
        ASSERT_TRUE(Keep(u"/a/b.txt")) << U8(errText);
    }
    EXPECT_EQ(ReadFile("right/_xwdata_/_saved_/a/b.txt"), "v2");
    EXPECT_FALSE(Exists(Path("right/a/b.txt")));
    // The recorded time is that of the installed clock and not of the system, which is what lets
    // the other tests age records by moving g_now.
    EXPECT_EQ(Db().m_items.at(u"/a/b.txt").m_tRecycled, uint32_t(kNow));

    // A conflict's losing file going into "_saved_" is not recorded, so the
    // cleanup never deletes it.
    Put("right/lost.txt", "lost");
    ASSERT_TRUE(Keep(u"/lost.txt", true)) << U8(errText);
    EXPECT_EQ(ReadFile("right/_xwdata_/_saved_/lost.txt"), "lost");
    EXPECT_EQ(Db().m_items.count(u"/lost.txt"), 0u);

    // From here on the kept files go to "_history_" under a stamped name, so successive versions
    // do not replace each other as they do in "_saved_".
    job.Opt().m_bSavePrevVers = false;
    job.Opt().m_bSavePastVers = true;
    struct tm lt {};
    const time_t now = kNow;
    // The expected stamp is formatted in local time, as the kept names are, so the test gives the
    // same result in any time zone.
    localtime_r(&now, &lt);
    char stamp[32];
    strftime(stamp, sizeof stamp, "_%Y-%m%d-%H%M%S", &lt);
    Put("right/a/b.tar.gz", "tgz");
    Put("right/a/README", "readme");
    ASSERT_TRUE(Keep(u"/a/b.tar.gz")) << U8(errText);
    ASSERT_TRUE(Keep(u"/a/README")) << U8(errText);
    // The stamp goes before the last extension: b.tar.gz becomes b.tar, the stamp, then .gz. A
    // name without an extension, like README, gets it at the end.
    const std::string tgz = std::string("right/_xwdata_/_history_/a/b.tar") + stamp + ".gz";
    const std::string readme = std::string("right/_xwdata_/_history_/a/README") + stamp;
    EXPECT_EQ(ReadFile(tgz), "tgz");
    EXPECT_EQ(ReadFile(readme), "readme");
    // Neither file carries a valid stamp. Cleanup takes the age from the name, so it has no age
    // for them and must leave them alone, however late it runs.
    Put("right/_xwdata_/_history_/a/plain.txt", "no stamp");
    Put("right/_xwdata_/_history_/a/bad_2024-13x1-000000.txt", "malformed");

    ZOT::CZotList<CStringW> deleted;
    ASSERT_TRUE(XwCleanUpOldFilesCreTime(kXwHistoryRel, job, job.m_fs[1], 30, true, deleted, errText));
    EXPECT_TRUE(Exists(Path(tgz))) << "not old yet";
    // One day past the limit of 30. The files on disk are unchanged since the first call, so it is
    // the clock against the stamp in the name that makes them due.
    g_now = kNow + 31 * kDay;
    ASSERT_TRUE(XwCleanUpOldFilesCreTime(kXwHistoryRel, job, job.m_fs[1], 30, true, deleted, errText));
    EXPECT_FALSE(Exists(Path(tgz)));
    EXPECT_FALSE(Exists(Path(readme)));
    EXPECT_TRUE(Exists(Path("right/_xwdata_/_history_/a/plain.txt")));
    EXPECT_TRUE(Exists(Path("right/_xwdata_/_history_/a/bad_2024-13x1-000000.txt")));
    // The list is shared by both calls. The first deleted nothing, and the second added the
    // archive and README.
    EXPECT_EQ(deleted.GetCount(), 2u);
}

TEST_F(Recycle, ALosingFileTakesTheFirstFreeTaggedNameOrIsNotMovedAtAll)
{
    job.Opt().m_bRenamesLosingFile = true;
    // The expected name is built with the same two steps, expansion and replacement of characters
    // not valid in a file name; the raw option text may differ from what ends up on disk.
    CStringW tag = job.Opt().m_sLoserTag;
    XwExpandPath(tag);
    ZotReplaceInvalidFileNameChars(tag, true);
    // Gives the n-th candidate name: zero is the tag alone, and 3 adds " (3)" before the
    // extension.
    auto name = [&](int n) {
        return "right/r" + U8(tag) + (n ? " (" + std::to_string(n) + ")" : std::string()) + ".txt";
    };
    for (int n = 0; n < 3; ++n)
        Put(name(n), "taken");
    Put("right/r.txt", "loser");
    ASSERT_TRUE(Keep(u"/r.txt", true)) << U8(errText);
    // The names for 0, 1 and 2 are taken, so the search has to end at 3.
    EXPECT_EQ(ReadFile(name(3)), "loser");
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(ReadFile(name(n)), "taken");

    // Every one of the 1,001 names is taken: the file stays where it is and
    // no kept copy is overwritten.
    for (int n = 4; n <= 1000; ++n)
        Put(name(n), "taken");
    // Number 3 is held by the first loser and the loop filled 4 to 1000, so together with 0 to 2
    // no candidate is left.
    Put("right/r.txt", "second loser");
    EXPECT_FALSE(Keep(u"/r.txt", true));
    // rfind with position 0 tests whether the text starts with this prefix; the rest of the
    // message is not checked.
    EXPECT_EQ(U8(errText).rfind("Cannot keep losing file, every name is taken: ", 0), 0u) << U8(errText);
    EXPECT_EQ(ReadFile("right/r.txt"), "second loser");
    EXPECT_EQ(ReadFile(name(1000)), "taken");
    EXPECT_EQ(ReadFile(name(3)), "loser");
}

TEST_F(Recycle, ASavedFolderWithoutDatabaseIsTrackedFromHalfTheKeepDaysAgo)
{
    Put("right/_xwdata_/_saved_/old/x.txt", "x");
    Put("right/_xwdata_/_saved_/y.txt", "y");
    ASSERT_TRUE(XwLoadRecycledDB(job, 1, err, errText)) << U8(errText);
    // Half of 30 keep days is 15. The real age of files found without a record is unknown, so they
    // get neither a full new term nor immediate deletion.
    const uint32_t t = uint32_t(kNow - 15 * kDay);
    ASSERT_EQ(Db().m_items.size(), 2u);
    EXPECT_EQ(Db().m_items.at(u"/old/x.txt").m_tRecycled, t);
    EXPECT_TRUE(Db().m_items.at(u"/y.txt").m_bNew);
    EXPECT_TRUE(log.Has("3 Initialize _saved_ folder tracking in the state: ")) << log.All();
    ASSERT_TRUE(XwSaveRecycledDB(job, 1, err, errText)) << U8(errText);
    EXPECT_NE(StoredRecords(Path("right/_xwdata_/_recycled_db._xw")).find("\"t\": " + std::to_string(t)),
              std::string::npos);

    // The next phase: 16 days later they are older than the 30 keep days,
    // except what this phase saved.
    Db() = XwRecycledDB();
    // The rebuilt records are now 15 + 16 = 31 days old, one more than the limit.
    g_now = kNow + 16 * kDay;
    job.Opt().m_nCleanupPrevVersDays = 30;
    Put("right/fresh.txt", "fresh");
    ASSERT_TRUE(Keep(u"/fresh.txt")) << U8(errText);
    // The limit drops to zero only after fresh.txt has been kept. A file saved in the running
    // phase must survive even then.
    job.Opt().m_nCleanupPrevVersDays = 0;
    ASSERT_TRUE(XwDoCleanupRecycled(job, 1, err, errText)) << U8(errText);
    EXPECT_FALSE(Exists(Path("right/_xwdata_/_saved_/old")));
    EXPECT_FALSE(Exists(Path("right/_xwdata_/_saved_/y.txt")));
    EXPECT_EQ(ReadFile("right/_xwdata_/_saved_/fresh.txt"), "fresh");
    EXPECT_TRUE(log.Has("2 Deleted Recycled: " + Path("right/_xwdata_/_saved_/y.txt")));
    const std::string json = StoredRecords(Path("right/_xwdata_/_recycled_db._xw"));
    // Comparing the whole text proves that the records of the two deleted files are gone as well
    // as that the new one is there.
    EXPECT_EQ(json, "[{\"s\": \"/fresh.txt\", \"t\": " + std::to_string(kNow + 16 * kDay) + "}]");
}

// A database that is missing or cannot be read, on the side or in the
// local mirror folder of a side without a state folder: every file the
// "_saved_" folder holds is tracked again from half the keep days ago, so
// that the cleanup after the keep days still deletes it.
TEST_F(Recycle, AMissingOrDamagedDatabaseIsRebuiltFromTheSavedFolder)
{
    struct Case {
        const char* what;
        const char* plain; // the database's content before gzip; null: no database; "": bytes that are no gzip
    };
    const Case cases[] = {{"missing", nullptr},
                          {"not gzip", ""},
                          {"cut short", "[m(\n[s:6:/y.txt|t=1|]"},
                          {"a path twice", "[m(\n[s:6:/y.txt|t=1|]\n[s:6:/y.txt|t=2|])]"}};
    for (const bool local : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(local ? "local database, " : "database on the side, ") + c.what);
            log.lines.clear();
            Db() = XwRecycledDB();
            g_now = kNow;
            job.Opt().m_nCleanupPrevVersDays = 30;
            job.Opt().m_sideOpt[1].m_bNoXwData = local;
            const std::string base = local ? "mirror/m" : "right/_xwdata_";
            // A side with its own state folder gets a separate mirror folder, so nothing that is
            // put there can mix with the database under test.
            job.m_side[1].m_sXwDataUrl = WPath(local ? "mirror/m" : "mirror/s");
            // Each case starts from an empty base folder; a database or saved file left by the
            // previous case would change what gets rebuilt.
            kvfiletest::RemoveTree(Path(base));
            fs::create_directories(Path("mirror/s"));
            Put(base + "/_saved_/old/x.txt", "x");
            Put(base + "/_saved_/y.txt", "y");
            const std::string db = base + "/_recycled_db._xw";
            if (c.plain && *c.plain)
                PutDb(db, c.plain);
            else if (c.plain)
                Put(db, "not a database at all");
            ASSERT_TRUE(XwLoadRecycledDB(job, 1, err, errText)) << U8(errText);
            ASSERT_EQ(Db().m_items.size(), 2u) << log.All();
            EXPECT_EQ(Db().m_items.at(u"/old/x.txt").m_tRecycled, uint32_t(kNow - 15 * kDay));
            // The rebuilt records exist in memory alone at this point. The flag marks them as
            // needing a save.
            EXPECT_TRUE(Db().m_bDirty);
            // The message is expected exactly when a file was there but could not be read. A
            // missing database is an ordinary first run and is rebuilt without it.
            EXPECT_EQ(log.Has("2 Recycled DB cannot be read, rebuilt from the _saved_ folder: "), c.plain != nullptr)
                << log.All();
            ASSERT_TRUE(XwSaveRecycledDB(job, 1, err, errText)) << U8(errText);

            // The next phase, 16 days later: both are past the 30 keep days.
            Db() = XwRecycledDB();
            g_now = kNow + 16 * kDay;
            ASSERT_TRUE(XwDoCleanupRecycled(job, 1, err, errText)) << U8(errText);
            EXPECT_FALSE(Exists(Path(base + "/_saved_/y.txt"))) << log.All();
            EXPECT_FALSE(Exists(Path(base + "/_saved_/old/x.txt"))) << log.All();
            EXPECT_EQ(StoredRecords(Path(db)), "[]");
        }
    }
    job.Opt().m_sideOpt[1].m_bNoXwData = false;
}

// Files kept in a phase whose database could not be saved stay tracked:
// their records wait in the mirror folder and the next load takes them in,
// beside those the stored database still holds.
TEST_F(Recycle, FilesKeptInAPhaseWhoseDatabaseWasNotSavedAreCleanedOnSchedule)
{
    job.m_side[1].m_sXwDataUrl = WPath("mirror");
    fs::create_directories(Path("mirror"));
    job.Opt().m_nCleanupPrevVersDays = 30;
    Put("right/_xwdata_/_saved_/old.txt", "old");
    // At 20 days this record is not yet due under the limit of 30, so it must still be there when
    // the later phase loads the database.
    PutDb("right/_xwdata_/_recycled_db._xw", "[m(\n[s:8:/old.txt|t=" + std::to_string(kNow - 20 * kDay) + "|])]");
    for (const char* name : {"a.txt", "b.txt"}) {
        Put(std::string("right/") + name, name);
        ASSERT_TRUE(Keep(W(std::string("/") + name).GetString())) << U8(errText);
    }
    // A folder in the database's place: the rename of the uploaded copy over it fails.
    const std::string stored = ReadFile("right/_xwdata_/_recycled_db._xw");
    // The stored bytes are set aside first. A folder with a file in it then takes the database's
    // name, and a file cannot be renamed over a folder.
    fs::remove(Path("right/_xwdata_/_recycled_db._xw"));
    Put("right/_xwdata_/_recycled_db._xw/in-the-way", "");
    EXPECT_FALSE(XwSaveRecycledDB(job, 1, err, errText));
    EXPECT_TRUE(log.Has("2 Recycled DB not saved, its records are kept in ")) << log.All();
    fs::remove_all(Path("right/_xwdata_/_recycled_db._xw"));
    // Puts back the database as it was before the failed save, so the records that save could not
    // store have to come from the mirror folder.
    WriteFile("right/_xwdata_/_recycled_db._xw", stored);

    // 31 days later all three are past the keep days.
    Db() = XwRecycledDB();
    // The ages are now 20 + 31 = 51 days for old.txt and 31 days for a.txt and b.txt.
    g_now = kNow + 31 * kDay;
    ASSERT_TRUE(XwDoCleanupRecycled(job, 1, err, errText)) << U8(errText);
    for (const char* name : {"old.txt", "a.txt", "b.txt"})
        EXPECT_FALSE(Exists(Path(std::string("right/_xwdata_/_saved_/") + name))) << name << "\n" << log.All();
    EXPECT_EQ(StoredRecords(Path("right/_xwdata_/_recycled_db._xw")), "[]");
    // The waiting file has to disappear once its records are merged and stored; otherwise a later
    // load would take the same records in again.
    EXPECT_FALSE(Exists(Path("mirror/_recycled_db_unsaved._xw"))) << "taken in and saved";
}

// A file kept while the database cannot be read keeps its record when a
// later load of the same phase succeeds.
TEST_F(Recycle, RecordsMadeWhileTheDatabaseCouldNotBeReadSurviveALaterLoad)
{
    job.m_side[1].m_sXwDataUrl = WPath("mirror");
    fs::create_directories(Path("mirror"));
    // A folder under the database's name makes the load fail. Keeping a file must succeed all the
    // same, with its record held in memory.
    Put("right/_xwdata_/_recycled_db._xw/in-the-way", "");
    Put("right/a.txt", "a");
    ASSERT_TRUE(Keep(u"/a.txt")) << U8(errText);
    EXPECT_TRUE(log.Has("1 Cannot Load Recycle DB: ")) << log.All();
    fs::remove_all(Path("right/_xwdata_/_recycled_db._xw"));
    PutDb("right/_xwdata_/_recycled_db._xw", "[m(\n[s:4:/old|t=5|])]");
    Put("right/b.txt", "b");
    ASSERT_TRUE(Keep(u"/b.txt")) << U8(errText);
    // The second Keep loads the database again. That load has to add /old to the records and not
    // replace them, giving a.txt, b.txt and old.
    EXPECT_EQ(Db().m_items.size(), 3u) << log.All();
    for (const char16_t* path : {u"/a.txt", u"/b.txt", u"/old"})
        EXPECT_EQ(Db().m_items.count(path), 1u) << U8(path);
}

TEST_F(Recycle, CleanupRunsWhenItsStampIsOlderThanTheIntervalAndRemovesOldLogsAndTempFiles)
{
    bool due = false;
    ASSERT_TRUE(XwIsItTimeToCleanup(job, 1, job.m_fs[1], 5, due, err, errText));
    EXPECT_TRUE(due) << "no stamp yet";

    Put("right/_xwdata_/old.log", "");
    // The ages lie on both sides of each limit: a log goes at 16 days and stays at 14, while a
    // temporary file goes at 3 days and another stays at 1. z.txt is far older than all of them
    // but is neither kind, so it stays.
    Age("right/_xwdata_/old.log", kNow - 16 * kDay);
    Put("right/_xwdata_/new.log", "");
    Age("right/_xwdata_/new.log", kNow - 14 * kDay);
    Put("right/_xwdata_/x.tmp", "");
    Age("right/_xwdata_/x.tmp", kNow - 3 * kDay);
    Put("right/_xwdata_/y._xwtmp", "");
    Age("right/_xwdata_/y._xwtmp", kNow - 1 * kDay);
    Put("right/_xwdata_/z.txt", "");
    Age("right/_xwdata_/z.txt", kNow - 100 * kDay);
    XwCleanupRecycledHistoryLogFile(job, 1);
    for (const char* gone : {"old.log", "x.tmp"})
        EXPECT_FALSE(Exists(Path(std::string("right/_xwdata_/") + gone))) << gone;
    for (const char* kept : {"new.log", "y._xwtmp", "z.txt"})
        EXPECT_TRUE(Exists(Path(std::string("right/_xwdata_/") + kept))) << kept;
    ASSERT_TRUE(Exists(Path("right/_xwdata_/_cleanup.xws")));

    struct Case {
        time_t stampAge;
        int days;
        bool due;
    };
    // Stamp ages against an interval in days: 4 days is within 5, 6 days is past it, and with an
    // interval of zero a stamp 10 seconds old is already due.
    const Case cases[] = {{4 * kDay, 5, false}, {6 * kDay, 5, true}, {10, 0, true}};
    for (const Case& c : cases) {
        Age("right/_xwdata_/_cleanup.xws", kNow - c.stampAge);
        ASSERT_TRUE(XwIsItTimeToCleanup(job, 1, job.m_fs[1], c.days, due, err, errText));
        EXPECT_EQ(due, c.due) << c.stampAge << " " << c.days;
    }
    // An interval of zero was due a moment ago, so it is the lost connection alone that turns the
    // answer to false. The call itself still succeeds.
    job.m_fs[1]->m_bConnectionLost = true;
    ASSERT_TRUE(XwIsItTimeToCleanup(job, 1, job.m_fs[1], 0, due, err, errText));
    EXPECT_FALSE(due);
    job.m_fs[1]->m_bConnectionLost = false;
}

TEST_F(Recycle, ALocalDatabaseThatCannotBeSavedKeepsItsRecords)
{
    // The mirror folder on a small file system of its own, filled up, in a
    // child process with a private mount namespace.
    const std::string result = Path("result.txt");
    fs::create_directories(Path("mirror"));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string out = "setup failed";
        // The new namespace and the private setting keep the mount from reaching the parent
        // process. Mounting needs the right privileges; without them the text stays "setup failed"
        // and the final comparison fails.
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", Path("mirror").c_str(), "tmpfs", 0, "size=64k") == 0) {
            job.Opt().m_sideOpt[1].m_bNoXwData = true;
            job.m_side[1].m_sXwDataUrl = WPath("mirror");
            Db().m_items[u"/first"] = {u"/first", 5u, false, false};
            Db().m_bDirty = true;
            // The first save happens while there is room and leaves a good database with one
            // record, which the failing save must not damage.
            const bool saved = XwSaveRecycledDB(job, 1, err, errText);
            for (int i = 0; i < 2000; ++i)
                Db().m_items[W("/later/" + std::string(40, 'x') + std::to_string(i))] = {u"/x", 6u, true, false};
            Db().m_bDirty = true;
            // The filler is 200 KiB on a file system of 64 KiB, so no space is left for the larger
            // database.
            WriteFile("mirror/filler", kvfiletest::Pattern(200 << 10));
            const bool full = XwSaveRecycledDB(job, 1, err, errText);
            XwRecycledDB back;
            const bool loaded = back.Load(WPath("mirror/_recycled_db._xw"), err, errText);
            out = std::string(saved ? "saved" : "not saved") + (full ? " full-saved" : " full-failed") +
                  (loaded && back.m_items.size() == 1 && back.m_items.count(u"/first") ? " kept" : " lost");
        }
        kvfiletest::WriteBytes(result, out);
        // Leaves at once, without running the fixture's tear-down or the rest of the test program
        // a second time in the child. A failed expectation in the child would not reach the
        // parent, so the outcome travels as text in the file.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(kvfiletest::ReadBytes(result), "saved full-failed kept");
}

TEST_F(Recycle, ASideDatabaseThatCannotBeSavedKeepsItsRecords)
{
    // The side's state folder on a small file system of its own, filled up,
    // in a child process with a private mount namespace.
    const std::string result = Path("result.txt");
    fs::create_directories(Path("mirror"));
    // The mirror folder is on the normal file system and has room, unlike the state folder that is
    // filled up below.
    job.m_side[1].m_sXwDataUrl = WPath("mirror");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string out = "setup failed";
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", Path("right/_xwdata_").c_str(), "tmpfs", 0, "size=64k") == 0) {
            Db().m_items[u"/first"] = {u"/first", 5u, false, false};
            Db().m_bDirty = true;
            const bool saved = XwSaveRecycledDB(job, 1, err, errText);
            for (int i = 0; i < 2000; ++i)
                Db().m_items[W("/later/" + std::string(40, 'x') + std::to_string(i))] = {u"/x", 6u, true, false};
            Db().m_bDirty = true;
            WriteFile("right/_xwdata_/filler", kvfiletest::Pattern(200 << 10));
            const bool full = XwSaveRecycledDB(job, 1, err, errText);
            XwRecycledDB back;
            const bool loaded = back.Load(WPath("right/_xwdata_/_recycled_db._xw"), err, errText);
            // Counts entries besides the filler and the database itself. It must be zero, so a
            // failed save may not leave a partly written copy behind in the state folder.
            size_t left = 0;
            for (const auto& e : fs::directory_iterator(Path("right/_xwdata_")))
                left += e.path().filename() != "filler" && e.path().filename() != "_recycled_db._xw";
            out = std::string(saved ? "saved" : "not saved") + (full ? " full-saved" : " full-failed") +
                  (loaded && back.m_items.size() == 1 && back.m_items.count(u"/first") ? " kept" : " lost") +
                  " others=" + std::to_string(left);
        }
        kvfiletest::WriteBytes(result, out);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(kvfiletest::ReadBytes(result), "saved full-failed kept others=0");
}

} // namespace
