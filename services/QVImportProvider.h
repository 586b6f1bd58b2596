#pragma once
// The rows of the import sheet: providers (one outside product each), their
// sources (one kind of data each, with the engine operation that imports
// it) and the parameters a source needs. The sheet shows them in an
// outline; the worker thread reads the ticked sources and their values, so
// a row's title, image, value and state are guarded for both threads.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QvCsvImport.h"
#include "ui/Cell.h"
#include "ui/Graphics.h"
#include "zot-string.h"

class QVImportSourceParameter;

class QVImportTableRow : public std::enable_shared_from_this<QVImportTableRow>
{
public:
    virtual ~QVImportTableRow() = default;

    CStringW title() const;
    void setTitle(const CStringW& title);
    std::shared_ptr<platform::ui::Image> image() const;
    void setImage(std::shared_ptr<platform::ui::Image> image);
    /** The parameter the row shows in the parameter columns; null for a plain row. */
    virtual QVImportSourceParameter* parameter() { return nullptr; }

protected:
    mutable std::mutex m_mutex;

private:
    CStringW m_title;
    std::shared_ptr<platform::ui::Image> m_image;
};

/** One input of a source. */
class QVImportSourceParameter : public QVImportTableRow
{
public:
    enum : int
    {
        kTypeText = 0,
        kTypeFile = 1,
    };

    static std::shared_ptr<QVImportSourceParameter> sourceParameterOfType(int type, const CStringW& name);
    QVImportSourceParameter(int type, const CStringW& name) : m_type(type), m_name(name) {}

    int type() const { return m_type; }
    const CStringW& name() const { return m_name; }
    /** Whether a value was set (a nil value is none). */
    bool hasValue() const;
    CStringW value() const;
    void setValue(const CStringW& value);
    void clearValue();
    bool validated() const;
    /** The cell that edits the value; null: the outline's default text cell. */
    virtual std::shared_ptr<platform::ui::TextFieldCell> dataCell() { return nullptr; }
    /** Checks the value, stores and gives the verdict: here, that a value is set. */
    virtual bool validate();
    QVImportSourceParameter* parameter() override { return this; }

protected:
    void setValidated(bool validated);

private:
    const int m_type;
    const CStringW m_name;
    bool m_hasValue = false;
    CStringW m_value;
    bool m_validated = false;
};

/** One kind of data of a provider and the engine operation that imports it. */
class QVImportSource : public QVImportTableRow
{
public:
    static std::shared_ptr<QVImportSource> sourceNamed(const CStringW& title);

    std::vector<std::shared_ptr<QVImportSourceParameter>> parameters;
    int operationType = eImport1PasswordText;

    /** 0 off, 1 on. */
    int sourceIncluded() const { return m_included.load(); }
    /** Stores the state; -1 (mixed) counts as on. */
    void setSourceIncluded(int state) { m_included.store(state != 0 ? 1 : 0); }
    /** The first parameter, or null. */
    QVImportSourceParameter* parameter() override;
    /** Puts this source's part into the engine's parameters (worker thread); nothing here. */
    virtual void initImportParameters(CImpParams& params);
    /** The file to read, when the source has a validated one; empty otherwise. */
    virtual CStringW sourceFilePath();

private:
    std::atomic<int> m_included{0};
};

/** One outside product. */
class QVImportProvider : public QVImportTableRow
{
public:
    virtual const std::vector<std::shared_ptr<QVImportSource>>& importSources() { return m_sources; }
    void setImportSources(std::vector<std::shared_ptr<QVImportSource>> sources) { m_sources = std::move(sources); }

    bool isSingleSource() { return importSources().size() == 1; }
    QVImportSource* singleSource() { return importSources().empty() ? nullptr : importSources().front().get(); }
    /** The single source's parameter; null for several sources. */
    QVImportSourceParameter* parameter() override;
    /** 0 none included, 1 all, -1 some. */
    int sourceIncluded();
    void setSourceIncluded(int state);
    /** For each source: the source, then its parameters after the first (when it has several). */
    const std::vector<std::shared_ptr<QVImportTableRow>>& allParameters();

private:
    std::vector<std::shared_ptr<QVImportSource>> m_sources;
    std::vector<std::shared_ptr<QVImportTableRow>> m_allParameters;
    bool m_allParametersBuilt = false;
};

// ---- the 1Password text export ----

/** The export file: a path cell in pop-up style for ".txt" files; valid when the file exists. */
class QV1PasswordSourceFile : public QVImportSourceParameter
{
public:
    QV1PasswordSourceFile();
    std::shared_ptr<platform::ui::TextFieldCell> dataCell() override;
    bool validate() override;

private:
    std::shared_ptr<platform::ui::TextFieldCell> m_cell;
};

/**
 * The folder the items go to, relative to the data folder. Empty is the
 * top level; otherwise it must be a safe relative path whose resolved place
 * stays inside the data folder.
 */
class QV1PasswordDestFolder : public QVImportSourceParameter
{
public:
    QV1PasswordDestFolder();
    bool validate() override;
};

class QV1PasswordImportSource : public QVImportSource
{
public:
    QV1PasswordImportSource();
    void initImportParameters(CImpParams& params) override;
    CStringW sourceFilePath() override;

    std::shared_ptr<QV1PasswordSourceFile> sourceFile;
    std::shared_ptr<QV1PasswordDestFolder> destFolder;
};

class QV1PasswordImportProvider : public QVImportProvider
{
public:
    QV1PasswordImportProvider();
};

/** The default destination: "Imported " and the local date and time ("%Y-%m-%d %H-%M-%S"). */
CStringW QvImportDefaultDestination();

// ---- Safari ----

/**
 * Safari's saved passwords and bookmarks. Made, it counts the internet
 * passwords of the keychain and logs the figure; it imports nothing itself.
 */
class QVSafariImportProvider : public QVImportProvider
{
public:
    QVSafariImportProvider();
    /** "Saved passwords" and "Bookmarks", made on first request. */
    const std::vector<std::shared_ptr<QVImportSource>>& importSources() override;
    /** The count logged when the provider was made; -1 when the keychain could not be searched. */
    int loggedCount() const { return m_count; }

private:
    bool m_made = false;
    int m_count = -1;
};

/** The image of the import rows by name ("import_1Password"); null when the file is missing. */
std::shared_ptr<platform::ui::Image> QvImportImage(const char* name);
