#pragma once
// Import of another password manager's text export into the data folder:
// each row becomes a login, a bookmark or a safenote, in folders that follow
// the export's groups. The import window of the application services
// collects the choices into a CImpParams object and runs the conversion;
// this file holds the conversion, the two record readers and the import log.
//
// Everything in a row comes from outside: folder paths are reduced to safe
// components inside the destination folder, names are made valid file
// names, and an item that already exists is never overwritten (the row gets
// the next free "name (n)").

#include <cstdint>
#include <functional>
#include <map>

#include "QvObjectName.h"
#include "zot-list.h"
#include "zot-string.h"

class CZotInputTextFile;
class CZotStringReaderDecoder;

/** The import operations; an operation runs when CImpParams::m_mapSubfolders has it. */
enum EnImportOperationTypes : int
{
    eImport1PasswordText = 0, // the tab-separated export
    eImportOperationOther = 1, // accepted, but has no converter
    eImportOperationCount = 2,
};

/** The kinds of separated text the readers know. */
enum EnCSVType : int
{
    eCSV1PasswordText = 3, // tab-separated, UTF-8
    eCSVComma = 4,         // comma-separated, encoding by byte-order mark
};

/**
 * The import parameters: what the import window collected and how it shows
 * progress. The application services implement it; the conversion only
 * calls it.
 */
class CImpParams
{
public:
    enum EnImportResult : int
    {
        eImportSuccess = 0,
        eImportFailed = 1,
        eImportCancelled = 2,
    };

    virtual ~CImpParams() = default;
    virtual bool IsImportCancelled() = 0;
    virtual void SetProgress(int operation, int percent) = 0;
    virtual void SetStatus(int operation, bool success) = 0;
    virtual void Finish() = 0;
    /**
     * The name under which a row's item is created; an empty name skips the
     * row. conflict is the caller's conflict setting, which the
     * implementation may read and change.
     */
    virtual CQvObjectName GetNewObjectName(const CStringW& name, const CStringW& folder, const CStringW& destFolder,
                                           int32_t type, int32_t mode, int& conflict) = 0;
    virtual bool SelectFirefoxProfile(CStringW& profile) = 0;
    /** The source file chosen for the import; false when none. */
    virtual bool GetOpenFileName(const CStringW& extension, const CStringW& initialPath, uint32_t flags,
                                 const CStringW& filterName, const CStringW& title, CStringW& path) = 0;
    virtual bool SelectFolder(CStringW& folder) = 0;
    virtual bool AskForPassword(CStringW& password) = 0;

    /** Protects every imported item; empty: none. */
    CStringW m_sItemPassword;
    /** The folder into which the items go (the data folder's root). */
    CStringW m_sDestFolder;
    /** The subfolder below the destination for each selected operation. */
    std::map<int, CStringW> m_mapSubfolders;
    /** Per operation: the log text, the items created and the result. */
    CStringW m_aLog[eImportOperationCount];
    int m_aItemCount[eImportOperationCount] = {0, 0};
    EnImportResult m_aResult[eImportOperationCount] = {eImportSuccess, eImportSuccess};
};

/** The log of one operation; it writes its count and result into the parameters when it ends. */
class CImportLog
{
public:
    CImportLog(CImpParams* params, int operation) : m_pParams(params), m_nOperation(operation) {}
    ~CImportLog();
    CImportLog(const CImportLog&) = delete;
    CImportLog& operator=(const CImportLog&) = delete;

    /** Appends text to the operation's log, and with endOfLine a CR LF unless it already ends with a line feed. */
    void AddLine(const CStringW& text, bool endOfLine = true);

    CImpParams* m_pParams;
    int m_nOperation;
    CImpParams::EnImportResult m_nResult = CImpParams::eImportSuccess;
    int m_nItemCount = 0;
};

/**
 * The import command: runs the import window modally over window through
 * the hook the application services install.
 * @return whether the import ended with success; false while no hook is installed
 */
bool DoImport(void* window);
/** Installs the import window's runner (empty removes it). */
void QvSetImportHook(std::function<bool(void* window)> hook);

/** Runs every selected operation. @return 1 when it ran, -1 when already cancelled */
int DoImportConversion(CImpParams* params);
/** Asks for the source file and converts it. */
bool QvImport1PasswordCSVfile(CImpParams* params, int& conflict);
/**
 * Converts one file: the header record chooses the columns, every further
 * record becomes an item. A row that cannot be created is logged and
 * skipped; a cancellation stops after the current row.
 * @return false when the file cannot be opened or read, its header is not
 *         recognised (errText "Incompatible file format"), or the import was
 *         cancelled
 */
bool CSVParseSave(CImpParams* params, const CStringW& path, EnCSVType kind, int& conflict, CStringW& errText,
                  CImportLog& log);

/** One record of the tab-separated export (quoted cells may hold tabs and line feeds). @return false at the end */
bool ReadParse1PasswordLine(CZotStringReaderDecoder& file, ZOT::CZotArray<CStringW>& cells);
/** One line of comma-separated text. @return false at the end */
bool ReadParseNISLine(CZotStringReaderDecoder& file, ZOT::CZotArray<CStringW>& cells);

/**
 * A folder path from outside as a safe relative path: "\" counts as "/",
 * empty, "." and ".." components are dropped and every other component is
 * made a valid file name. Empty when nothing is left.
 */
CStringW QvImportSafeFolder(const CStringW& folder);
