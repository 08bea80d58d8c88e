// DirectorPlayer (class 320, abstract): a behaviour that binds a root playable and plays it. Its
// play state keeps the graph's time; the manager advances it and walks the graph in the player's
// phases. The animator derives from it and overrides the hooks below. Main thread only.
#pragma once

#include <utility>
#include <vector>

#include "Runtime/Objects/Behaviour.h"
#include "Runtime/Director/DirectorManager.h"

class DirectorPlayer : public Behaviour
{
    ZAVEL_DECLARE_OBJECT_CLASS(DirectorPlayer, Behaviour, 320)
public:
    explicit DirectorPlayer(MemLabelId label) : Behaviour(label) {}
    ~DirectorPlayer() override;

    void CleanupBeforeDelete() override;
    void AddToManager() override {}
    void RemoveFromManager() override {}

    // After Behaviour's operations, in order.
    virtual void CollectPhaseCallbacks(std::vector<std::pair<DirectorPhaseFunction, int>>& out);
    virtual void OnGraphChanged(const PlayableFrameInfo& info, Playable* root, int port) {}
    virtual void ReservedHook() {}
    virtual int GetTimeUpdateMode() const { return 1; }
    virtual void SetTime(double time);
    virtual double GetTime() const;
    virtual void Play(Playable* root, ScriptingObjectPtr userData);
    virtual void Stop();
    virtual void ChooseUpdateGroup();

    DirectorPlayState* GetPlayState() const { return m_PlayState; }

    template<class TransferFunction> void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    // The phase-2 evaluation: walks each item's root with ProcessFrame (weighted inputs only).
    static void EvaluateGraphs(const std::vector<DirectorPhaseItem>& items);

private:
    DirectorPlayState* m_PlayState = nullptr;
};

void QueueDirectorClassRegistrations();
