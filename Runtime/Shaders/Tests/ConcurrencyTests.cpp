// Registries filled from the loading thread and parses on several threads at once.
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Shaders/Quarnelle/ShaderErrors.h"
#include "Runtime/Shaders/Quarnelle/ShaderParser.h"
#include "Runtime/Shaders/Quarnelle/TagRegistry.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

using namespace Quarnelle;

namespace
{
class Concurrency : public ShaderRegistryTest {};

TEST_F(Concurrency, KeywordsAndTagsRegisteredFromTwoThreadsAgree)
{
    // Both pairs are sized before the threads start and a thread writes only to its own pair, so
    // the registries are the only state the two share. The vectors are compared after both joins.
    std::vector<int> keywordsA(40), keywordsB(40), tagsA(40), tagsB(40);
    auto run = [](std::vector<int>& keywords, std::vector<int>& tags) {
        for (int i = 0; i < 40; ++i)
        {
            // Both threads ask for the same 40 names in the same order, so a name is likely to be
            // wanted by both at nearly the same time, and both must be given one id for it.
            keywords[size_t(i)] = ShaderKeywordMap::GetOrCreate(("THREAD_KW_" + std::to_string(i)).c_str());
            tags[size_t(i)] = TagRegistry::GetID("ThreadTag" + std::to_string(i));
        }
    };
    // std::thread copies its arguments, so std::ref is what lets run fill the vectors declared
    // here.
    std::thread a(run, std::ref(keywordsA), std::ref(tagsA));
    std::thread b(run, std::ref(keywordsB), std::ref(tagsB));
    a.join();
    b.join();
    EXPECT_EQ(keywordsA, keywordsB);
    EXPECT_EQ(tagsA, tagsB);
    for (int i = 0; i < 40; ++i)
    {
        // Equal ids would also come from a registry that gave one id to several names. Looking the
        // name up again from the id rules that out.
        EXPECT_EQ(ShaderKeywordMap::GetName(keywordsA[size_t(i)]), "THREAD_KW_" + std::to_string(i));
        EXPECT_EQ(TagRegistry::GetName(tagsA[size_t(i)]), "ThreadTag" + std::to_string(i));
    }
}

// Each parse owns its scanner and state, so parses on different threads (or one started while
// another is under way) do not disturb each other.
TEST_F(Concurrency, ParsesRunSideBySide)
{
    const std::string good =
        "Shader \"Side/Good\" { Properties { _C (\"c\", Color) = (1,1,1,1) } SubShader { Tags { \"Queue\" = \"Geometry\" }"
        " Pass { Name \"a\" ZWrite Off Program \"vp\" { SubProgram { Keywords { \"FOG_EXP\" } \"code\" } } } } }";
    const std::string bad = "Shader \"Side/Bad\" { SubShader { Pass { Cull Sideways } } }";
    // Starting from -1 makes a slot that no thread wrote fail the comparison with 20.
    std::vector<int> results(8, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            int ok = 0;
            for (int i = 0; i < 20; ++i)
            {
                const std::string& text = (t % 2) ? bad : good;
                ShaderErrors errors;
                auto parsed = ParseShaderText(text.data(), text.size(), ParseOptions(), errors);
                const bool expected = (t % 2) == 0;
                // A round counts 1 only if the result, the error flag and the shader name all fit
                // this thread's text. For t = 3 the text is bad, so the parse must give null and
                // report errors.
                ok += (parsed != nullptr) == expected && errors.HasErrors() != expected &&
                      (!parsed || parsed->name == "Side/Good");
            }
            results[size_t(t)] = ok;
        });
    for (auto& th : threads)
        th.join();
    for (int r : results)
        EXPECT_EQ(r, 20);
}
} // namespace
