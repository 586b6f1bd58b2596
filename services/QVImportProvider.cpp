/*
 * Holds the behaviour behind the import sheet's rows: locked access to titles, images and values,
 * the checks on typed values, and the tick state that a provider works out from its sources. For
 * the 1Password row, validate() stores a verdict, sourceFilePath() hands out the file only after a
 * good one, and initImportParameters() gives the engine the destination folder. So the parameters
 * must be validated before the file path is asked for. The flattened parameter list and the Safari
 * sources are built on first request and then kept.
 */
#include "QVImportProvider.h"

#include <ctime>

#include "MacInterfaceFile.h"
#include "QVSettings.h"
#include "QVSettingsInternal.h"
#include "keychain/Keychain.h"
#include "ui/FileChooser.h"
#include "zot-fileinfo.h"
#include "zot-path.h"
#include "zot-trace.h"
#include "zot-utf.h"

using platform::ui::Image;

namespace {

std::string ToUtf8(const CStringW& text)
{
    const CStringA utf8 = QvUnicodeToUtf8(text);
    return std::string(utf8.GetString(), static_cast<std::size_t>(utf8.GetLength()));
}

} // namespace

// ---- rows ----------------------------------------------------------------------------------

CStringW QVImportTableRow::title() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_title;
}

void QVImportTableRow::setTitle(const CStringW& title)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_title = title;
}

std::shared_ptr<Image> QVImportTableRow::image() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_image;
}

void QVImportTableRow::setImage(std::shared_ptr<Image> image)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_image = std::move(image);
}

std::shared_ptr<QVImportSourceParameter> QVImportSourceParameter::sourceParameterOfType(int type, const CStringW& name)
{
    return std::make_shared<QVImportSourceParameter>(type, name);
}

bool QVImportSourceParameter::hasValue() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hasValue;
}

CStringW QVImportSourceParameter::value() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_value;
}

// Setting an empty string still counts as having a value; only clearValue() brings back the state
// without one. The destination folder relies on this difference, because there an empty value
// means the top level.
void QVImportSourceParameter::setValue(const CStringW& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_value = value;
    m_hasValue = true;
}

void QVImportSourceParameter::clearValue()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_value.Empty();
    m_hasValue = false;
}

bool QVImportSourceParameter::validated() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_validated;
}

void QVImportSourceParameter::setValidated(bool validated)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_validated = validated;
}

// Works through hasValue() and setValidated(), which each take m_mutex for themselves. Holding the
// lock across this method would lock a non-recursive mutex twice on one thread.
bool QVImportSourceParameter::validate()
{
    const bool ok = hasValue();
    setValidated(ok);
    return ok;
}

std::shared_ptr<QVImportSource> QVImportSource::sourceNamed(const CStringW& title)
{
    auto source = std::make_shared<QVImportSource>();
    source->setTitle(title);
    return source;
}

QVImportSourceParameter* QVImportSource::parameter()
{
    return parameters.empty() ? nullptr : parameters.front().get();
}

void QVImportSource::initImportParameters(CImpParams&) {}

CStringW QVImportSource::sourceFilePath()
{
    return CStringW();
}

QVImportSourceParameter* QVImportProvider::parameter()
{
    return isSingleSource() ? singleSource()->parameter() : nullptr;
}

// Worked out from the sources at each call. With one of two sources ticked, any is true and all is
// false, which gives -1; with both it gives 1. A provider without sources gives 0, because any
// stays false although all is still true.
int QVImportProvider::sourceIncluded()
{
    bool any = false, all = true;
    for (const auto& source : importSources()) {
        const bool on = source->sourceIncluded() != 0;
        any = any || on;
        all = all && on;
    }
    return !any ? 0 : all ? 1 : -1;
}

void QVImportProvider::setSourceIncluded(int state)
{
    for (const auto& source : importSources())
        source->setSourceIncluded(state);
}

const std::vector<std::shared_ptr<QVImportTableRow>>& QVImportProvider::allParameters()
{
    // A flag marks the list as built, so an empty result is not built again. Sources set after the
    // first call do not show up in it.
    if (!m_allParametersBuilt) {
        m_allParametersBuilt = true;
        for (const auto& source : importSources()) {
            m_allParameters.push_back(source);
            // Starts at 1 because the first parameter is shown on the source's own row. The
            // 1Password source therefore adds two rows: itself and its destination folder.
            for (std::size_t i = 1; i < source->parameters.size(); ++i)
                m_allParameters.push_back(source->parameters[i]);
        }
    }
    return m_allParameters;
}

// ---- 1Password ------------------------------------------------------------------------------

CStringW QvImportDefaultDestination()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The formatted time takes 19 characters and the terminator, so 64 bytes leave ample room for
    // a four-digit year.
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return CStringW(u"Imported ") + QvUtf8ToUnicode(CStringA(text));
}

QV1PasswordSourceFile::QV1PasswordSourceFile() : QVImportSourceParameter(kTypeFile, u"Select file:") {}

std::shared_ptr<platform::ui::TextFieldCell> QV1PasswordSourceFile::dataCell()
{
    if (!m_cell) {
        auto cell = std::make_shared<platform::ui::PathCell>();
        cell->SetStyle(platform::ui::PathStyle::PopUp);
        cell->SetAllowedTypes({"txt"});
        cell->SetPlaceholder(ToUtf8(QvSettingsText(26411, u"Choose a file...")));
        m_cell = cell;
    }
    return m_cell;
}

bool QV1PasswordSourceFile::validate()
{
    // The verdict describes the moment of the check: a file removed later keeps its good verdict
    // until validate() runs again.
    const bool ok = hasValue() && !value().IsEmpty() && ZotIsFile(value());
    setValidated(ok);
    return ok;
}

QV1PasswordDestFolder::QV1PasswordDestFolder() : QVImportSourceParameter(kTypeText, u"Destination folder:")
{
    setValue(QvImportDefaultDestination());
}

bool QV1PasswordDestFolder::validate()
{
    bool ok = hasValue();
    // One copy is taken, so both checks below see the same text even if the value changes
    // meanwhile.
    const CStringW folder = value();
    if (ok && !folder.IsEmpty()) {
        // The folder is typed by the user and becomes part of every item's
        // path: it must name a place inside the data folder, as it stands.
        ZotTermErr err;
        CStringW joined, errText;
        // The joined path serves only this check and is then dropped; initImportParameters()
        // passes on the relative folder as typed. An empty folder skips the check and is valid,
        // while a cleared value fails through hasValue().
        ok = ZotIsSafeRelativePath(folder) &&
             ZotConcatFilePathChecked(g_Settings.GetRootUserDataDir(), folder, joined, err, errText);
    }
    setValidated(ok);
    return ok;
}

QV1PasswordImportSource::QV1PasswordImportSource()
    : sourceFile(std::make_shared<QV1PasswordSourceFile>()), destFolder(std::make_shared<QV1PasswordDestFolder>())
{
    setTitle(u"File path");
    operationType = eImport1PasswordText;
    // The order matters: parameter() answers the first entry, so the file is edited on the
    // source's row and the folder gets a row of its own.
    parameters = {sourceFile, destFolder};
}

void QV1PasswordImportSource::initImportParameters(CImpParams& params)
{
    params.m_mapSubfolders[eImport1PasswordText] = destFolder->value();
}

CStringW QV1PasswordImportSource::sourceFilePath()
{
    // Without a good verdict the path is empty, even when a value has been set.
    return sourceFile->validated() ? sourceFile->value() : CStringW();
}

QV1PasswordImportProvider::QV1PasswordImportProvider()
{
    setTitle(QvSettingsText(1385, u"1Password text file"));
    setImage(QvImportImage("import_1Password"));
    setImportSources({std::make_shared<QV1PasswordImportSource>()});
}

// ---- Safari ---------------------------------------------------------------------------------

QVSafariImportProvider::QVSafariImportProvider()
{
    setTitle(u"Safari");
    setImage(QvImportImage("import_Safari"));
    std::size_t count = 0;
    int errorNumber = 0;
    // When the search fails, m_count keeps its -1, which sets that case apart from a keychain with
    // 0 passwords.
    if (platform::CountInternetPasswords(count, errorNumber)) {
        m_count = static_cast<int>(count);
        ZotTraceW(u"Found %i items.", m_count);
    } else {
        ZotTraceW(u"status %d from SecKeychainSearchCreateFromAttributes\n", errorNumber);
    }
}

// The base class reaches its sources through this virtual method, so tick states and row lists
// also trigger the first build. m_made guards against building twice, which would replace the
// source objects and lose their ticks.
const std::vector<std::shared_ptr<QVImportSource>>& QVSafariImportProvider::importSources()
{
    if (!m_made) {
        m_made = true;
        auto passwords = QVImportSource::sourceNamed(u"Saved passwords");
        passwords->setImage(QvImportImage("import_SafariPassword"));
        setImportSources({passwords, QVImportSource::sourceNamed(u"Bookmarks")});
    }
    return QVImportProvider::importSources();
}

std::shared_ptr<Image> QvImportImage(const char* name)
{
    const CStringW path = ZotConcatFilePath(MacInterfaceFolder(), QvUtf8ToUnicode(CStringA(name)) + u".png");
    std::string error;
    return ZotIsFile(path) ? Image::FromFile(ToUtf8(path), error) : nullptr;
}
