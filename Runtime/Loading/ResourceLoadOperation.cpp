/*
 * Turns a resource path into a load operation by gathering the ids of the matches and their
 * dependencies, then queues it for the loading thread.
 */
#include "Runtime/Loading/ResourceLoadOperation.h"

#include "Runtime/Loading/LoadOperation.h"
#include "Runtime/Loading/ResourceManager.h"

LoadResourceOperation* CreateLoadResourceOperation(const std::string& path)
{
    LoadResourceOperation* op = new LoadResourceOperation();
    ResourceManager* resources = GetResourceManager();
    bool any = false;
    if (resources != nullptr)
    {
        ResourceManager::Range range = path.empty() ? resources->GetAll() : resources->FindAll(path);
        for (auto it = range.first; it != range.second; ++it)
        {
            // Ids already in the list are skipped, so a dependency shared by two matches is listed
            // once.
            resources->CollectDependencies(it->second.GetInstanceID(), op->GetInstanceIDs());
            any = true;
        }
    }
    if (!any)
    {
        op->CompleteWithoutLoading();
        return op;
    }
    GetPreloadManager()->AddToQueue(op);
    return op;
}
