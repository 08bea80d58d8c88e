#include "Game/MasterData/MasterDataManager.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Game/Common/Singleton.h"
#include "Game/Core/GameLog.h"
#include "Managed/ZavelEngine/Core/Scene.h"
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

Vantix::Json::Settings ReadSettings()
{
    Vantix::Json::Settings s;
    s.errorOnUnknownMember = true;
    return s;
}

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

void LoadTable(char* base, RtField* field, const std::string& tableName, TextTable common)
{
    try
    {
        StringRef text = common->Get(Vantix::Str(tableName.c_str()));
        Vantix::Json::Serializer reader(ReadSettings());
        RtObject* value = nullptr;
        reader.Deserialize(text->ToUTF8(), field->type->klass, &value);
        AfterRead(value);
        *reinterpret_cast<RtObject**>(base + field->offset) = value;
    }
    catch (const Vantix::ManagedException& e)
    {
        ThrowWrapped("Master data table '" + tableName + "' could not be loaded from " + kResourcePrefix +
                         MasterDataManager::kCommonFolder + kSeparator + tableName + ": " + e.Message(),
                     e);
    }
}

void LoadFolderTable(char* base, RtField* field, const std::string& tableName, TextTable folder)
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
                reader.Deserialize(kv.value->ToUTF8(), valueType, &value);
                AfterRead(value);
            }
            catch (const Vantix::ManagedException& e)
            {
                const std::string name = kv.key->ToUTF8();
                ThrowWrapped("Entry '" + name + "' of master data table '" + tableName + "' (" + kResourcePrefix +
                                 tableName + kSeparator + name + ") could not be read: " + e.Message(),
                             e);
            }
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
        ThrowWrapped("Master data folder table '" + tableName + "' could not be loaded: " + e.Message(), e);
    }
}
} // namespace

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

MasterDataManager::MasterDataManager() : MasterDataManager(Vantix::New<MasterDataSource>()) {}

MasterDataManager::MasterDataManager(Ref<MasterDataSource> source)
{
    m_Data = Vantix::New<MasterData>();
    Singleton<MasterDataManager>::Construct(this);
    LoadAllTables(m_Data, source);
    m_Groups = Vantix::New<GroupLookup>(m_Data);
    m_Definitions = Vantix::New<DefinitionIndex>(m_Data);
    m_Names = Vantix::New<NameLookup>(m_Data);
    m_Curves = Vantix::New<LevelCurves>(m_Data);
    m_Progress = Vantix::New<ProgressHelpers>(m_Data);
}

void MasterDataManager::LoadAllTables(Ref<MasterData> root, Ref<MasterDataSource> source)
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
        if (Vantix::HasAttribute(f->attributes, Vantix::ClassOf<TableFolderAttribute>()))
            LoadFolderTable(base, f, tableName, source->LoadFolder(Vantix::Str(f->name.c_str())));
        else
            LoadTable(base, f, tableName, common);
    }
}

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
} // namespace Game

VANTIX_DEFINE(Game::MasterDataSource, System::Object, "Assembly-CSharp.dll", "Game", "MasterDataSource", Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::DirectoryMasterDataSource, Game::MasterDataSource, "Assembly-CSharp.dll", "Game", "DirectoryMasterDataSource",
              Vantix::kTypePublic) {}
VANTIX_DEFINE(Game::MasterDataManager, System::Object, "Assembly-CSharp.dll", "Game", "MasterDataManager", Vantix::kTypePublic) {}
