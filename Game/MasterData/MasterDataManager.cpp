/*
 * Turns JSON texts into the design data and reports what is wrong with them. A source hands over a
 * folder as a table of name to text; LoadAllTables walks the fields of MasterData by reflection
 * and fills a field either from one text of the common folder or from a whole folder, one
 * dictionary entry per text. Unreadable data raises a wrapped exception that names the document,
 * while absent required members and repeated ids are only collected during the load. The
 * constructor registers the singleton, loads, then builds the lookups over the finished data.
 * Validate needs those lookups and returns the collected lines together with its own cross-table
 * checks.
 */
#include "Game/MasterData/MasterDataManager.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <strings.h>

#include <nlohmann/json.hpp>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Managed/ZavelEngine/Core/Scene.h"
#include "Platform/Vantix/VantixCollections.h"
#include "Platform/Vantix/VantixFormat.h"
#include "Platform/Vantix/VantixJson.h"
#include "Platform/Vantix/VantixMetadata.h"
#include "Platform/Vantix/VantixRuntime.h"

namespace Game
{
using Vantix::RtClass;
using Vantix::RtField;
using Vantix::RtMethod;

namespace
{
constexpr const char* kResourcePrefix = "MasterData/";
constexpr const char* kSeparator = "/";

// With this setting a member that the record does not declare, such as a misspelt key, fails the
// load instead of being dropped. The opposite case, a declared member that the document lacks, is
// left to RecordMissing.
Vantix::Json::Settings ReadSettings()
{
    Vantix::Json::Settings s;
    s.errorOnUnknownMember = true;
    return s;
}

// Raises a new exception with the given text and keeps the caught one as its inner exception.
// Callers put the inner message into the text as well, so the top message alone already tells the
// cause.
[[noreturn]] void ThrowWrapped(const std::string& message, const Vantix::ManagedException& inner)
{
    System::Exception* e = Vantix::NewException(Vantix::ClassOf<System::Exception>(), message.c_str());
    e->_innerException = Ref<System::Exception>(inner.Object());
    Vantix::Raise(e);
}

// Runs the record's completion step (records hold their children's).
void AfterRead(RtObject* value)
{
    if (value != nullptr && Vantix::IsInstanceOf(value, Vantix::ClassOf<MasterRecord>()))
        reinterpret_cast<MasterRecord*>(value)->OnAfterRead();
}

// Finds the instance field behind a JSON member name, ignoring ASCII case, so "Price" finds
// `price`. The search starts at the class itself and climbs to its parents, so a field of the
// derived class wins over one of the same name higher up. Returns null when no class in the chain
// has it.
RtField* FieldOf(const RtClass* k, const std::string& jsonName)
{
    for (; k != nullptr; k = k->parent)
        for (RtField* f : k->fields)
            if ((f->attrs & Vantix::kFieldStatic) == 0 && f->name.size() == jsonName.size() &&
                strncasecmp(f->name.c_str(), jsonName.c_str(), jsonName.size()) == 0)
                return f;
    return nullptr;
}

// Required members of `loaded` (the record of class k written back) that `source` (the
// document) lacks and that read as null: nothing declared a default for them, so the first rule
// that reads them would fail far from here, without a name.
void FindMissing(const nlohmann::ordered_json& source, const nlohmann::ordered_json& loaded, RtClass* k, const std::string& path,
                 std::vector<std::string>& out)
{
    // Value types and strings are leaves here: they have no members to look up, so the walk stops.
    if (k == nullptr || k->valueType || k == Vantix::CoreClass(Vantix::kCoreString))
        return;
    // The element type of a one-dimensional array or of a List; null for any other class, which is
    // then treated as a dictionary or a record.
    RtClass* element = k->rank == 1 ? k->elementClass
                       : k->genericDefinition == Vantix::ListDefinition() && !k->genericArgs.empty() ? k->genericArgs[0]
                                                                                                   : nullptr;
    if (element != nullptr)
    {
        // Elements are paired by position and the shorter list ends the walk. The index goes into
        // the path, so a gap in the third record of `entries` is reported as "entries[2].name of
        // the member".
        if (source.is_array() && loaded.is_array())
            for (size_t i = 0; i < source.size() && i < loaded.size(); ++i)
                FindMissing(source[i], loaded[i], element, path + "[" + std::to_string(i) + "]", out);
        return;
    }
    // Dictionary keys are data, not field names: they are matched exactly, case included, and a
    // key that the document lacks is passed over rather than reported.
    if (k->genericDefinition == Vantix::DictionaryDefinition() && k->genericArgs.size() == 2)
    {
        if (source.is_object() && loaded.is_object())
            for (auto it = loaded.begin(); it != loaded.end(); ++it)
                if (auto s = source.find(it.key()); s != source.end())
                    FindMissing(*s, it.value(), k->genericArgs[1], path + "." + it.key(), out);
        return;
    }
    if (!source.is_object() || !loaded.is_object())
        return;
    for (auto it = loaded.begin(); it != loaded.end(); ++it)
    {
        RtField* field = FieldOf(k, it.key());
        if (field == nullptr || field->type == nullptr)
            continue;
        const std::string member = path.empty() ? it.key() : path + "." + it.key();
        const nlohmann::ordered_json* match = nullptr;
        // The document may spell a member in another case than the field, so its keys are compared
        // by the same rule as in FieldOf. An exact `find` would report members that were in fact
        // read.
        for (auto s = source.begin(); s != source.end() && match == nullptr; ++s)
            if (s.key().size() == it.key().size() && strncasecmp(s.key().c_str(), it.key().c_str(), s.key().size()) == 0)
                match = &s.value();
        // A member is reported only if the document lacks it, it read as null and it is marked as
        // required. One with a non-null default passes, and so does one written as an explicit
        // null, because that counts as a match. Nothing lies below an absent member in the
        // document, so the walk does not descend.
        if (match == nullptr)
        {
            if (it.value().is_null() && Vantix::HasAttribute(field->attributes, Vantix::ClassOf<RequiredMemberAttribute>()))
                out.push_back(member);
            continue;
        }
        // Descends with the declared type of the field; members that only a subclass declares find
        // no field there and are skipped.
        FindMissing(*match, it.value(), field->type->klass, member, out);
    }
}

// Ids listed twice in the lists marked UniqueIds, anywhere in `loaded` (the record of class k
// written back). Empty ids name nothing and are not compared.
void FindRepeatedIds(const nlohmann::ordered_json& loaded, RtClass* k, const std::string& path, std::vector<std::string>& out)
{
    // The walk has the same shape as FindMissing but needs only the loaded side, since a repeated
    // id shows in the record itself.
    if (k == nullptr || k->valueType || k == Vantix::CoreClass(Vantix::kCoreString))
        return;
    RtClass* element = k->rank == 1 ? k->elementClass
                       : k->genericDefinition == Vantix::ListDefinition() && !k->genericArgs.empty() ? k->genericArgs[0]
                                                                                                   : nullptr;
    if (element != nullptr)
    {
        if (loaded.is_array())
            for (size_t i = 0; i < loaded.size(); ++i)
                FindRepeatedIds(loaded[i], element, path + "[" + std::to_string(i) + "]", out);
        return;
    }
    if (!loaded.is_object())
        return;
    if (k->genericDefinition == Vantix::DictionaryDefinition() && k->genericArgs.size() == 2)
    {
        for (auto it = loaded.begin(); it != loaded.end(); ++it)
            FindRepeatedIds(it.value(), k->genericArgs[1], path + "." + it.key(), out);
        return;
    }
    for (auto it = loaded.begin(); it != loaded.end(); ++it)
    {
        RtField* field = FieldOf(k, it.key());
        if (field == nullptr || field->type == nullptr)
            continue;
        const std::string member = path.empty() ? it.key() : path + "." + it.key();
        if (it.value().is_array() && Vantix::HasAttribute(field->attributes, Vantix::ClassOf<UniqueIdsAttribute>()))
        {
            // `seen` catches a repetition and `named` keeps it to one line per id. For the ids a,
            // b, a, a the second a fails in `seen` and enters `named`, which reports it; the third
            // fails in both and adds nothing. The sets are made anew for each list, so the same id
            // in two different lists is no repetition.
            std::set<std::string> seen, named;
            for (const nlohmann::ordered_json& record : it.value())
            {
                const auto id = record.is_object() ? record.find("id") : record.end();
                if (!record.is_object() || id == record.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
                    continue;
                const std::string& text = id->get_ref<const std::string&>();
                if (!seen.insert(text).second && named.insert(text).second)
                    out.push_back(member + " lists the id '" + text + "' more than once");
            }
        }
        // Runs for marked lists too, so that lists nested inside their records are checked as
        // well.
        FindRepeatedIds(it.value(), field->type->klass, member, out);
    }
}

// Writes the loaded value back to JSON and compares that with the document. Call it after
// AfterRead, so that a member filled in by the completion step counts as present. The findings go
// to `missing` and do not stop the load; with a null list or a null value nothing is checked.
void RecordMissing(const std::string& document, const std::string& text, RtClass* type, RtObject* value, ListRef<StringRef> missing)
{
    if (missing.Get() == nullptr || value == nullptr)
        return;
    // Parsing with exceptions turned off yields a discarded value on bad text. That is neither an
    // object nor an array, so the walks below end at once instead of throwing.
    const nlohmann::ordered_json source = nlohmann::ordered_json::parse(text, nullptr, false);
    Vantix::Json::Serializer writer;
    const nlohmann::ordered_json loaded = nlohmann::ordered_json::parse(writer.Serialize(type, &value), nullptr, false);
    std::vector<std::string> found;
    FindMissing(source, loaded, type, std::string(), found);
    for (const std::string& name : found)
    {
        missing->Add(Vantix::Str((std::string(kResourcePrefix) + document + ": the member '" + name + "' is missing").c_str()));
    }
    std::vector<std::string> repeated;
    FindRepeatedIds(loaded, type, std::string(), repeated);
    for (const std::string& line : repeated)
        missing->Add(Vantix::Str((std::string(kResourcePrefix) + document + ": " + line).c_str()));
}

// Fills one field from the common text of the table's name. A name that the common folder lacks
// raises in Get and leaves here wrapped, like a parse error, so each table field without the
// folder mark needs its document. The field is written last and stays untouched on failure.
void LoadTable(char* base, RtField* field, const std::string& tableName, TextTable common, ListRef<StringRef> missing)
{
    try
    {
        StringRef text = common->Get(Vantix::Str(tableName.c_str()));
        Vantix::Json::Serializer reader(ReadSettings());
        RtObject* value = nullptr;
        const std::string json = text->ToUTF8();
        reader.Deserialize(json, field->type->klass, &value);
        AfterRead(value);
        RecordMissing(std::string(MasterDataManager::kCommonFolder) + kSeparator + tableName, json, field->type->klass, value, missing);
        *reinterpret_cast<RtObject**>(base + field->offset) = value;
    }
    catch (const Vantix::ManagedException& e)
    {
        ThrowWrapped("Master data table '" + tableName + "' could not be loaded from " + kResourcePrefix +
                         MasterDataManager::kCommonFolder + kSeparator + tableName + ": " + e.Message(),
                     e);
    }
}

// Builds the dictionary through the runtime's reflection, because its value type is known only
// from the field. The inner handler names the entry and the outer one the table, so a bad entry is
// wrapped twice and its cause lies two inner exceptions deep. An empty folder gives an empty
// dictionary, not null; CheckFolder reports it later.
void LoadFolderTable(char* base, RtField* field, const std::string& tableName, TextTable folder, ListRef<StringRef> missing)
{
    try
    {
        RtClass* dictType = field->type->klass;
        RtClass* valueType = MasterDataManager::GetDictionaryValueType(Vantix::Str(tableName.c_str()), dictType);
        RtObject* dict = Vantix::AllocObject(dictType);
        Vantix::RunDefaultConstructor(dict, nullptr);
        RtMethod* set = Vantix::FindMethod(dictType, "set_Item", 2);
        for (auto kv : *folder)
        {
            RtObject* value = nullptr;
            try
            {
                Vantix::Json::Serializer reader(ReadSettings());
                const std::string json = kv.value->ToUTF8();
                reader.Deserialize(json, valueType, &value);
                AfterRead(value);
                RecordMissing(tableName + kSeparator + kv.key->ToUTF8(), json, valueType, value, missing);
            }
            catch (const Vantix::ManagedException& e)
            {
                const std::string name = kv.key->ToUTF8();
                ThrowWrapped("Entry '" + name + "' of master data table '" + tableName + "' (" + kResourcePrefix +
                                 tableName + kSeparator + name + ") could not be read: " + e.Message(),
                             e);
            }
            // Invoke hands an exception back through `exc` instead of raising it. Without the
            // check below, a failed insertion would go unnoticed and the entry would be lost.
            void* args[2] = {kv.key.Get(), value};
            RtObject* exc = nullptr;
            Vantix::Invoke(set, dict, args, &exc);
            if (exc != nullptr)
                Vantix::Raise(reinterpret_cast<System::Exception*>(exc));
        }
        *reinterpret_cast<RtObject**>(base + field->offset) = dict;
    }
    catch (const Vantix::ManagedException& e)
    {
        ThrowWrapped("Master data folder table '" + tableName + "' could not be loaded from " + kResourcePrefix + tableName + kSeparator +
                         " into the table " + tableName + ": " + e.Message(),
                     e);
    }
}
} // namespace

// Reads the folder from the engine's resources, keyed by asset name. A null result from LoadAll
// becomes an empty table, so callers can iterate without a check.
TextTable MasterDataSource::LoadFolderImpl(StringRef folder)
{
    auto assets = ZavelEngine::Resources::LoadAll<ZavelEngine::TextAsset>(
        Vantix::Format("{0}{1}{2}", Vantix::Str(kResourcePrefix), folder, Vantix::Str(kSeparator)));
    TextTable out = Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
    if (assets.Get() == nullptr)
        return out;
    for (int32_t i = 0; i < assets->Length(); ++i)
    {
        Ref<ZavelEngine::TextAsset> asset = (*assets)[i];
        out->Add(asset->get_name(), asset->get_text()); // a null entry or a repeated name raises
    }
    return out;
}

// Reads the `.json` files directly inside the folder, without subfolders, keyed by file name
// without the extension: "a.b.json" becomes "a.b". The extension is compared with its case. A
// folder that does not exist gives an empty table, as in the resource source.
TextTable DirectoryMasterDataSource::LoadFolderImpl(StringRef folder)
{
    namespace fs = std::filesystem;
    TextTable out = Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
    const fs::path dir = fs::path(root->ToUTF8()) / folder->ToUTF8();
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return out;
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".json")
            files.push_back(e.path());
    std::sort(files.begin(), files.end()); // a stable order on every file system
    for (const fs::path& p : files)
    {
        // Binary mode keeps the bytes as they are, with no line-end translation. Copying through
        // the buffer leaves the state of `in` alone, so the test below catches a file that could
        // not be opened, while an empty file is added as empty text.
        std::ifstream in(p, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in)
            Vantix::ThrowFormat(Vantix::ClassOf<System::IO::IOException>(), "Could not read %s", p.c_str());
        const std::string s = text.str();
        out->Add(Vantix::Str(p.stem().c_str()), System::String::FromUTF8(s.data(), s.size()));
    }
    return out;
}

// Creates the folder table on first use. Setting a name again replaces its text, unlike the other
// sources, which use Add and raise on a repeated name.
void TextMasterDataSource::Add(StringRef folder, StringRef name, StringRef json)
{
    if (folders.Get() == nullptr)
        folders = Vantix::New<Vantix::Dictionary<StringRef, TextTable>>();
    TextTable table;
    if (!folders->TryGetValue(folder, table))
    {
        table = Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
        folders->Add(folder, table);
    }
    table->Set(name, json);
}

// Returns the held table itself, not a copy, so later calls of Add show up in it. An unknown
// folder gives a new empty table.
TextTable TextMasterDataSource::LoadFolderImpl(StringRef folder)
{
    TextTable table;
    if (folders.Get() != nullptr && folders->TryGetValue(folder, table))
        return table;
    return Vantix::New<Vantix::Dictionary<StringRef, StringRef>>();
}

// Loads and validates a source and returns the problems as text; an empty result means none were
// found. A load that raises yields a single line, the exception's message, because Validate is
// then not reached.
std::vector<std::string> MasterDataManager::Check(Ref<MasterDataSource> source)
{
    std::vector<std::string> out;
    // The constructor of the checked manager registers itself as the singleton, so the current
    // instance is set aside here and put back at the end.
    Ref<MasterDataManager> previous = Singleton<MasterDataManager>::GetInstance();
    Singleton<MasterDataManager>::ClearInstance();
    try
    {
        Ref<MasterDataManager> checked = Vantix::New<MasterDataManager>(source);
        for (StringRef line : *checked->Validate())
            out.push_back(line->ToUTF8());
    }
    catch (const Vantix::ManagedException& e)
    {
        out.push_back(e.Message());
    }
    // Needed on both paths: the constructor registers before it loads, so even a failed load can
    // leave its half-built manager registered.
    Singleton<MasterDataManager>::ClearInstance();
    if (previous.Get() != nullptr)
        Singleton<MasterDataManager>::Construct(previous.Get());
    return out;
}

MasterDataManager::MasterDataManager() : MasterDataManager(Vantix::New<MasterDataSource>()) {}

// The order matters. From Construct on, GetInstance returns this object although its tables are
// still empty. The list of missing members must exist before LoadAllTables, since RecordMissing
// does nothing without one. The lookups come last because they are built from the loaded data.
MasterDataManager::MasterDataManager(Ref<MasterDataSource> source)
{
    m_Data = Vantix::New<MasterData>();
    Singleton<MasterDataManager>::Construct(this);
    m_MissingMembers = Vantix::New<Vantix::List<StringRef>>();
    LoadAllTables(m_Data, source, m_MissingMembers);
    m_Groups = Vantix::New<GroupLookup>(m_Data);
    m_Definitions = Vantix::New<DefinitionIndex>(m_Data);
    m_Names = Vantix::New<NameLookup>(m_Data);
    m_Curves = Vantix::New<LevelCurves>(m_Data);
    m_Progress = Vantix::New<ProgressHelpers>(m_Data);
}

// Treats each instance field that MasterData itself declares as a table, so a new field there also
// needs its document or folder. The common folder is read once and shared by the single-document
// tables.
void MasterDataManager::LoadAllTables(Ref<MasterData> root, Ref<MasterDataSource> source, ListRef<StringRef> missing)
{
    TextTable common = source->LoadFolder(Vantix::Str(kCommonFolder));
    RtClass* k = Vantix::ClassOf<MasterData>();
    char* base = reinterpret_cast<char*>(root.Get());
    for (RtField* f : k->fields)
    {
        if ((f->attrs & Vantix::kFieldStatic) != 0)
            continue;
        std::string tableName = f->name;
        if (auto* named = reinterpret_cast<TableNameAttribute*>(
                Vantix::GetAttributeObject(f->attributes, Vantix::ClassOf<TableNameAttribute>())))
            tableName = named->name->ToUTF8();
        // A name given by TableNameAttribute selects the document of a common table; a folder is
        // opened under the field's own name.
        if (Vantix::HasAttribute(f->attributes, Vantix::ClassOf<TableFolderAttribute>()))
            LoadFolderTable(base, f, tableName, source->LoadFolder(Vantix::Str(f->name.c_str())), missing);
        else
            LoadTable(base, f, tableName, common, missing);
    }
}

// Checks that a folder field is a dictionary keyed by text and returns the type its documents are
// read as. The argument count is tested before the arguments are indexed. Errors raised here reach
// LoadFolderTable's outer handler and gain the table's context there.
Vantix::RtClass* MasterDataManager::GetDictionaryValueType(StringRef tableName, Vantix::RtClass* fieldType)
{
    const std::string name = tableName->ToUTF8();
    if (fieldType->genericDefinition != Vantix::DictionaryDefinition())
        Vantix::ThrowFormat(Vantix::ClassOf<System::Exception>(), "Folder table '%s' is not a dictionary", name.c_str());
    if (fieldType->genericArgs.size() != 2)
        Vantix::ThrowFormat(Vantix::ClassOf<System::Exception>(), "Folder table '%s' needs a key and a value type", name.c_str());
    RtClass* key = fieldType->genericArgs[0];
    if (key != Vantix::CoreClass(Vantix::kCoreString))
        Vantix::ThrowFormat(Vantix::ClassOf<System::Exception>(), "Folder table '%s' is keyed by %s.%s, not by text",
                            name.c_str(), key->nameSpace.c_str(), key->name.c_str());
    return fieldType->genericArgs[1];
}

// Follows the travel order through the catalogue to the districts, logs the first broken reference
// and stops there, whereas Validate collects them all. It works on the singleton's data, so a
// manager must be registered. Catalogue entries outside the order are not looked at, and an empty
// order passes.
bool MasterDataManager::ValidateCatalogueOrder()
{
    Ref<MasterData> data = Singleton<MasterDataManager>::GetInstance()->GetData();
    auto entries = data->GetCatalogueEntries();
    auto districts = data->GetDistrictDefinitions();
    for (StringRef id : *data->GetOrderSettings()->GetOrderedIds())
    {
        Ref<CatalogueEntry> entry;
        if (!entries->TryGetValue(id, entry))
        {
            GameLog::Error(Vantix::Format("The travel order names '{0}', which is no catalogue entry", id));
            return false;
        }
        for (StringRef member : *entry->districtIds)
            if (!districts->ContainsKey(member))
            {
                GameLog::Error(Vantix::Format("The catalogue names district '{0}', which is not defined", member));
                return false;
            }
    }
    return true;
}
namespace
{
// gc-visible: only ever a local of Validate, passed down by reference
struct Problems
{
    ListRef<StringRef> lines;
    void Add(const std::string& document, const std::string& text)
    {
        lines->Add(Vantix::Str((std::string(kResourcePrefix) + document + ": " + text).c_str()));
    }
};

// Makes ids printable in messages, so that a null id in the data shows as "(null)" instead of
// being dereferenced.
std::string U8(const StringRef& s) { return s.Get() != nullptr ? s->ToUTF8() : std::string("(null)"); }
bool IsEmptyText(const StringRef& s) { return s.Get() == nullptr || s->length == 0; }

// True only for a table with at least one document, so it also guards the caller's loop against
// null. Otherwise it adds a line such as "MasterData/groupDefinitions/: the folder has no
// documents".
template<class Dict>
bool CheckFolder(Problems& p, const Dict& table, const char* name)
{
    if (table.Get() != nullptr && table->Count() > 0)
        return true;
    p.Add(std::string(name) + kSeparator, "the folder has no documents");
    return false;
}
} // namespace

// Gathers all problems instead of stopping at the first. The result is a new list that starts with
// the findings of the load, so calling it again does not pile up lines. The later checks test for
// null tables and lists themselves, since a gap found by the load does not prevent this call.
ListRef<StringRef> MasterDataManager::Validate()
{
    Problems p{Vantix::New<Vantix::List<StringRef>>()};
    if (m_MissingMembers.Get() != nullptr)
        p.lines->AddRange(m_MissingMembers);
    const BigInt zero(0);
    const std::string districtsFolder = "districtDefinitions";
    if (CheckFolder(p, m_Data->districtDefinitions, "districtDefinitions"))
        for (auto kv : *m_Data->districtDefinitions)
        {
            const std::string doc = districtsFolder + kSeparator + U8(kv.key);
            Ref<DistrictDefinition> d = kv.value;
            // Zero is a valid price; only values below it are reported.
            if (d->price < zero)
                p.Add(doc, "the price is negative (" + d->price.ToString() + ")");
            if (d->levelCosts.Get() != nullptr)
                for (int32_t i = 0; i < d->levelCosts->Count(); ++i)
                    if ((*d->levelCosts)[i] < zero)
                        p.Add(doc, "levelCosts[" + std::to_string(i) + "] is negative (" + (*d->levelCosts)[i].ToString() + ")");
            // At least one duration is required, while levelCosts above may be null or empty. The
            // negated comparison also rejects NaN, which a test for `<= 0.0` would let through.
            if (d->levelDurations.Get() == nullptr || d->levelDurations->Count() == 0)
                p.Add(doc, "levelDurations is empty: a district needs the trip duration of its first level");
            else
                for (int32_t i = 0; i < d->levelDurations->Count(); ++i)
                    if (!((*d->levelDurations)[i] > 0.0))
                        p.Add(doc, "levelDurations[" + std::to_string(i) + "] is not a positive number of seconds");
            // This is one direction of the link, a district that no entry lists; the catalogue
            // loop below checks the other, an entry that lists an undefined district.
            if (m_Definitions->FindCatalogueOfMember(kv.key).Get() == nullptr)
                p.Add(doc, "no catalogue entry lists this district");
        }
    if (CheckFolder(p, m_Data->cabbieDefinitions, "cabbieDefinitions"))
        for (auto kv : *m_Data->cabbieDefinitions)
        {
            const std::string doc = std::string("cabbieDefinitions") + kSeparator + U8(kv.key);
            Ref<CabbieDefinition> c = kv.value;
            if (c->levelUpCosts.Get() != nullptr)
                for (int32_t i = 0; i < c->levelUpCosts->Length(); ++i)
                    if ((*c->levelUpCosts)[i] < zero)
                        p.Add(doc, "levelUpCosts[" + std::to_string(i) + "] is negative (" + (*c->levelUpCosts)[i].ToString() + ")");
            if (c->levelValues.Get() == nullptr || c->levelValues->Length() == 0)
                p.Add(doc, "levelValues is empty: a cabbie needs what a trip earns at its first level");
        }
    if (CheckFolder(p, m_Data->catalogueEntries, "catalogueEntries"))
        for (auto kv : *m_Data->catalogueEntries)
        {
            const std::string doc = std::string("catalogueEntries") + kSeparator + U8(kv.key);
            if (kv.value->price < zero)
                p.Add(doc, "the price is negative (" + kv.value->price.ToString() + ")");
            // Null and empty are reported alike. If the district table is null, each listed
            // district counts as undefined.
            if (kv.value->districtIds.Get() == nullptr || kv.value->districtIds->Count() == 0)
                p.Add(doc, "districtIds is empty");
            else
                for (StringRef member : *kv.value->districtIds)
                    if (m_Data->districtDefinitions.Get() == nullptr || !m_Data->districtDefinitions->ContainsKey(member))
                        p.Add(doc, "the district '" + U8(member) + "' is not defined");
        }
    CheckFolder(p, m_Data->groupDefinitions, "groupDefinitions");
    const std::string common = std::string(kCommonFolder) + kSeparator;
    // A null settings record or a null list is skipped here. An empty list gets its one line and
    // the loop after it has nothing to do.
    if (Ref<OrderSettings> order = m_Data->orderSettings; order.Get() != nullptr && order->orderedIds.Get() != nullptr)
    {
        if (order->orderedIds->Count() == 0)
            p.Add(common + "orderSettings", "orderedIds is empty");
        for (StringRef id : *order->orderedIds)
            if (m_Data->catalogueEntries.Get() == nullptr || !m_Data->catalogueEntries->ContainsKey(id))
                p.Add(common + "orderSettings", "orderedIds names '" + U8(id) + "', which is no catalogue entry");
    }
    // Requirements may stay equal from one level to the next but must not fall: for 0, 100, 100,
    // 50 only levels[3] is reported, as 50 is below 100. Level 0 has no predecessor, so the loop
    // starts at 1. A requirementStep of zero is rejected, a bonusStep of zero is accepted.
    if (Ref<PrestigeSettings> prestige = m_Data->prestigeSettings; prestige.Get() != nullptr)
    {
        const std::string doc = common + "prestigeSettings";
        if (prestige->levels.Get() == nullptr || prestige->levels->Count() == 0)
            p.Add(doc, "levels is empty: the table needs at least the entry of level 0");
        else
            for (int32_t i = 1; i < prestige->levels->Count(); ++i)
                if ((*prestige->levels)[i]->requirement < (*prestige->levels)[i - 1]->requirement)
                    p.Add(doc, "levels[" + std::to_string(i) + "].requirement is below the level before it");
        if (prestige->requirementStep <= zero)
            p.Add(doc, "requirementStep must be positive");
        if (prestige->bonusStep < zero)
            p.Add(doc, "bonusStep is negative");
    }
    // The first entry must be named by its id. An entry with an empty id never matches, even when
    // firstEntryId is empty too.
    if (Ref<RewardCycleSettings> cycle = m_Data->rewardCycleSettings; cycle.Get() != nullptr)
    {
        const std::string doc = common + "rewardCycleSettings";
        bool firstFound = false;
        if (cycle->entries.Get() == nullptr || cycle->entries->Count() == 0)
            p.Add(doc, "entries is empty");
        else
            for (Ref<RewardCycleEntry> e : *cycle->entries)
                firstFound = firstFound || (!IsEmptyText(e->id) && System::String::Equals(e->id.Get(), cycle->firstEntryId.Get()));
        // Asked only when there are entries, so an empty list gives one line and not a second one
        // about firstEntryId.
        if (cycle->entries.Get() != nullptr && cycle->entries->Count() > 0 && !firstFound)
            p.Add(doc, "firstEntryId '" + U8(cycle->firstEntryId) + "' names no entry");
    }
    if (Ref<GoalSettings> goals = m_Data->goalSettings; goals.Get() != nullptr && goals->followUps.Get() != nullptr)
    {
        // A follow-up names a goal entry: an id the reward cycle lacks is a typing error in the data.
        const std::string doc = common + "goalSettings";
        Ref<RewardCycleSettings> cycle = m_Data->rewardCycleSettings;
        // An empty id is never known, and without reward-cycle entries no id is, so each goal
        // named in followUps is then reported.
        auto known = [&](StringRef id) {
            if (cycle.Get() == nullptr || cycle->entries.Get() == nullptr || IsEmptyText(id))
                return false;
            for (Ref<RewardCycleEntry> e : *cycle->entries)
                if (System::String::Equals(e->id.Get(), id.Get()))
                    return true;
            return false;
        };
        for (auto kv : *goals->followUps)
        {
            if (!known(kv.key))
                p.Add(doc, "followUps names the goal '" + U8(kv.key) + "', which is no reward-cycle entry");
            // A null list means no follow-ups and is accepted; the goal it belongs to has already
            // been checked above.
            if (kv.value.Get() != nullptr)
                for (StringRef id : *kv.value)
                    if (!known(id))
                        p.Add(doc, "followUps of '" + U8(kv.key) + "' names the goal '" + U8(id) + "', which is no reward-cycle entry");
        }
    }
    return p.lines;
}
} // namespace Game

VANTIX_DEFINE(Game::MasterDataSource, System::Object, "Assembly-CSharp.dll", "Game", "MasterDataSource", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DirectoryMasterDataSource, Game::MasterDataSource, "Assembly-CSharp.dll", "Game", "DirectoryMasterDataSource",
              Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::TextMasterDataSource, Game::MasterDataSource, "Assembly-CSharp.dll", "Game", "TextMasterDataSource", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::MasterDataManager, System::Object, "Assembly-CSharp.dll", "Game", "MasterDataManager", Vantix::kTypePublic) {}
