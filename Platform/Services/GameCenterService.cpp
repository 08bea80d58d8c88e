/*
 * Answers game-services calls from a scripted state held in one process-wide object behind one
 * mutex. A typical request locks, logs itself as a line of text, copies what its answer needs out
 * of the script, unlocks, and passes a closure over those copies to Complete, which runs it at
 * once or queues it. The answer is therefore fixed at call time, and a later script edit does not
 * alter a queued one. The sign-in result is the exception in the other direction: it is written
 * back into the script when its completion runs.
 */
#include "Platform/Services/GameCenterService.h"

#include <deque>
#include <mutex>

namespace GameKit
{
namespace
{
struct ServiceState
{
    // Guards every field below. It is not recursive, so code that already holds it must use the
    // Locked helpers and never a function that locks again.
    std::mutex mutex;
    Script script;
    std::vector<std::string> calls;
    // Oldest first. RunPendingCompletions takes from the front, while RunPendingCompletion may
    // erase from the middle.
    std::deque<std::function<void()>> pending;
    bool immediate = false;
    bool viewPresented = false;
    std::function<void(bool, Error)> signInHandler; // waiting for the sign-in view to close
};

ServiceState& State()
{
    // Built on first use, which C++ makes thread-safe, so even a call made during static
    // initialisation finds a constructed state.
    static ServiceState s_State;
    return s_State;
}

// Caller holds the lock.
void RecordLocked(std::string call)
{
    // Keeps the log bounded: at 4096 lines the oldest 1024 go, leaving 3073 after the push.
    // Positions in GetCalls shift when that happens.
    if (State().calls.size() >= 4096)
        State().calls.erase(State().calls.begin(), State().calls.begin() + 1024);
    State().calls.push_back(std::move(call));
}

void Record(std::string call)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    RecordLocked(std::move(call));
}

// Completions never run under the service's lock: they call back into it.
void Complete(std::function<void()> completion)
{
    bool now;
    {
        // The mode is read and the queue changed under one lock. The completion is moved from only
        // when it is queued, so it is still whole for the direct call below.
        std::lock_guard<std::mutex> lock(State().mutex);
        now = State().immediate;
        if (!now)
            State().pending.push_back(std::move(completion));
    }
    if (now)
        completion();
}

// Caller holds the lock.
Error PersistLocked() { return State().script.persist ? State().script.persist(State().script) : Error(); }

Error Unavailable() { return Error("The requested operation could not be completed because the service is not available."); }

// Caller holds the lock. Returns a copy of the first player with this id; entries without an id
// never match. The copy counts as a friend if its own flag is set or friendIDs lists it, and the
// scripted entry itself stays unchanged.
std::optional<Player> FindPlayerLocked(const std::string& id)
{
    for (const Player& p : State().script.players)
        if (p.playerID && *p.playerID == id)
        {
            Player copy = p;
            for (const std::string& f : State().script.friendIDs)
                copy.isFriend = copy.isFriend || f == id;
            return copy;
        }
    return std::nullopt;
}
}

void EditScript(const std::function<void(Script&)>& edit)
{
    // The edit runs with the mutex held, so it must work on the script it is given and not call
    // the locking functions here, which would block on themselves.
    std::lock_guard<std::mutex> lock(State().mutex);
    edit(State().script);
}

bool IsAvailable()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().script.available;
}

bool IsAuthenticated()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    // Both flags are needed: Authenticate does not look at availability, so it can set the
    // authenticated flag while the service is still absent.
    return State().script.available && State().script.authenticated;
}

std::optional<std::string> GetLocalPlayerAlias()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().script.localPlayer.alias;
}

std::optional<std::string> GetLocalPlayerID()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().script.localPlayer.playerID;
}

bool IsLocalPlayerUnderage()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().script.underage;
}

void Authenticate(std::function<void(bool, Error)> handler)
{
    bool presentView, succeeds;
    Error error;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        RecordLocked("authenticate");
        presentView = State().script.authenticationPresentsView;
        succeeds = State().script.authenticationSucceeds;
        error = State().script.authenticationError;
        // With a view, the handler is needed twice: now with true, and again from
        // DismissSignInView with the outcome. There is one slot, so a later call replaces a
        // handler still waiting.
        if (presentView)
            State().signInHandler = handler;
    }
    if (presentView)
    {
        Complete([handler] { handler(true, std::nullopt); });
        return;
    }
    // The flag changes when this completion runs, so IsAuthenticated keeps its old answer while it
    // is queued. The inner scope releases the lock before the handler, which may call back into
    // the service.
    Complete([handler, succeeds, error] {
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            State().script.authenticated = succeeds;
        }
        handler(false, error);
    });
}

void DismissSignInView()
{
    std::function<void(bool, Error)> handler;
    bool succeeds;
    Error error;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        RecordLocked("dismissSignIn");
        handler = std::move(State().signInHandler);
        // A moved-from std::function has an unspecified value, so the slot is emptied explicitly.
        // A second dismissal then finds no handler and only adds its line to the log.
        State().signInHandler = nullptr;
        // The outcome is read at dismissal, so a script edit made while the view is up still
        // decides the result.
        succeeds = State().script.authenticationSucceeds;
        error = State().script.authenticationError;
    }
    if (!handler)
        return;
    Complete([handler, succeeds, error] {
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            State().script.authenticated = succeeds;
        }
        handler(false, error);
    });
}

void LoadPhoto(const std::string& playerID, std::function<void(std::optional<Image>, Error)> completion)
{
    std::optional<Image> image;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        RecordLocked("loadPhoto " + playerID);
        // The search does not stop at a match: if an id is listed twice, the last photo wins.
        for (const auto& [id, photo] : State().script.photos)
            if (id == playerID)
                image = photo;
    }
    Error error = image ? Error() : Error("The player has no photo.");
    Complete([completion, image, error] { completion(image, error); });
}

void LoadFriendPlayers(std::function<void(std::vector<Player>, Error)> completion)
{
    std::vector<Player> friends;
    Error error;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        RecordLocked("loadFriendPlayers");
        // An absent service takes precedence over any scripted error. On either error the list
        // stays empty; otherwise it follows the order of friendIDs and skips ids with no matching
        // player.
        error = State().script.available ? State().script.loadFriendsError : Unavailable();
        if (!error)
            for (const std::string& id : State().script.friendIDs)
                if (std::optional<Player> p = FindPlayerLocked(id))
                    friends.push_back(*p);
    }
    Complete([completion, friends, error] { completion(friends, error); });
}

void LoadPlayers(const std::vector<std::string>& ids, std::function<void(std::vector<Player>, Error)> completion)
{
    std::vector<Player> players;
    Error error;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        std::string call = "loadPlayers";
        for (const std::string& id : ids)
            call += " " + id;
        RecordLocked(call);
        // Unknown ids are left out without an error, so the answer can be shorter than the
        // request: asking for p1, x, p2 where x is unknown gives p1, p2. Callers must match by id,
        // not by position.
        error = State().script.available ? State().script.loadPlayersError : Unavailable();
        if (!error)
            for (const std::string& id : ids)
                if (std::optional<Player> p = FindPlayerLocked(id))
                    players.push_back(*p);
    }
    Complete([completion, players, error] { completion(players, error); });
}

void LoadAchievementDescriptions(std::function<void(std::vector<AchievementDescription>, Error)> completion)
{
    std::vector<AchievementDescription> descriptions;
    Error error;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        RecordLocked("loadAchievementDescriptions");
        error = State().script.available ? State().script.loadDescriptionsError : Unavailable();
        if (!error)
            descriptions = State().script.descriptions;
    }
    Complete([completion, descriptions, error] { completion(descriptions, error); });
}

// Answers from the description passed in, not from the script, so neither availability nor later
// script edits play a part.
void LoadDescriptionImage(const AchievementDescription& description, std::function<void(std::optional<Image>, Error)> completion)
{
    Record("loadDescriptionImage " + description.identifier);
    std::optional<Image> image = description.image;
    Error error = description.imageError;
    Complete([completion, image, error] { completion(image, error); });
}

void LoadAchievements(std::function<void(std::vector<Achievement>, Error)> completion)
{
    std::vector<Achievement> achievements;
    Error error;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        RecordLocked("loadAchievements");
        error = State().script.available ? State().script.loadAchievementsError : Unavailable();
        if (!error)
            achievements = State().script.achievements;
    }
    Complete([completion, achievements, error] { completion(achievements, error); });
}

void ReportAchievement(const Achievement& achievement, std::function<void(Error)> completion)
{
    Error error;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        char percent[32];
        // %g drops trailing zeros, so the log reads "50" for 50.0 and "12.5" for 12.5.
        snprintf(percent, sizeof(percent), "%g", achievement.percentComplete);
        RecordLocked("reportAchievement " + achievement.identifier + " " + percent +
                     (achievement.showsCompletionBanner ? " banner" : ""));
        error = State().script.available ? State().script.reportAchievementError : Unavailable();
        if (!error)
        {
            bool found = false;
            for (Achievement& a : State().script.achievements)
                if (a.identifier == achievement.identifier)
                {
                    // Only the percentage is taken over; the stored date and hidden flag stay. A
                    // lower value replaces a higher one as well.
                    a.percentComplete = achievement.percentComplete;
                    found = true;
                }
            if (!found)
                State().script.achievements.push_back(achievement);
            // The record has already changed when the hook runs. Its error reaches the caller, but
            // nothing is rolled back here.
            error = PersistLocked();
        }
    }
    Complete([completion, error] { completion(error); });
}

void ResetAchievements(std::function<void(Error)> completion)
{
    Error error;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        RecordLocked("resetAchievements");
        error = State().script.available ? State().script.resetAchievementsError : Unavailable();
        if (!error)
        {
            // Only achievements are cleared; the scores stay in the record.
            State().script.achievements.clear();
            error = PersistLocked();
        }
    }
    Complete([completion, error] { completion(error); });
}

void ReportScore(const Score& score, std::function<void(Error)> completion)
{
    Error error;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        RecordLocked("reportScore " + score.leaderboardIdentifier + " " + std::to_string(score.value));
        error = State().script.available ? State().script.reportScoreError : Unavailable();
        if (!error)
        {
            // Every report is appended, even a lower or repeated score. Picking the best is left
            // to whoever answers the leaderboard.
            State().script.scores.push_back(score);
            error = PersistLocked();
        }
    }
    Complete([completion, error] { completion(error); });
}

void LoadScores(const LeaderboardQuery& query, std::function<void(LeaderboardAnswer)> completion)
{
    LeaderboardAnswer answer;
    std::function<LeaderboardAnswer(const LeaderboardQuery&)> custom;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        RecordLocked("loadScores " + query.identifier + " " + std::to_string(query.rangeStart) + " " +
                     std::to_string(query.rangeLength) + " " + std::to_string(query.playerScope) + " " +
                     std::to_string(query.timeScope) + (query.playerIDs.empty() ? "" : " players"));
        // Without a custom answer the matching scores come back in stored order, cut at
        // rangeLength; a length of zero or less gives none. Range start, scopes and player ids
        // have no effect on this branch.
        if (!State().script.available)
            answer.error = Unavailable();
        else if (State().script.answerLeaderboard)
            custom = State().script.answerLeaderboard;
        else
            for (const Score& s : State().script.scores)
                if (s.leaderboardIdentifier == query.identifier && (int)answer.scores.size() < query.rangeLength)
                    answer.scores.push_back(s);
    }
    // Called on a copy after the lock is released, because the function may need the lock itself:
    // AnswerLeaderboard reads the scores through EditScript and would block if called above.
    if (custom)
        answer = custom(query);
    Complete([completion, answer] { completion(answer); });
}

void PresentView(const char* which)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    // The name goes into the log only; the state remembers just that some view is up. It must not
    // be null, as it is appended to a string.
    RecordLocked(std::string("presentView ") + which);
    State().viewPresented = true;
}

void DismissView()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    RecordLocked("dismissView");
    State().viewPresented = false;
}

bool IsViewPresented()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().viewPresented;
}

void SetImmediateCompletions(bool immediate)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    // Switching to immediate mode does not run what is already queued; those completions still
    // wait for one of the run functions.
    State().immediate = immediate;
}

int GetPendingCompletionCount()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return (int)State().pending.size();
}

int RunPendingCompletions()
{
    int ran = 0;
    for (;;)
    {
        // Each completion is taken out under the lock but run without it, so it can queue others,
        // which this same loop then runs. The loop ends when the queue is found empty, so
        // completions that keep queueing new ones keep it going.
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            if (State().pending.empty())
                return ran;
            next = std::move(State().pending.front());
            State().pending.pop_front();
        }
        next();
        ++ran;
    }
}

bool RunPendingCompletion(int index)
{
    std::function<void()> next;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        if (index < 0 || index >= (int)State().pending.size())
            return false;
        // Erasing shifts the later entries down: with three queued, running index 1 leaves the
        // former third one at index 1.
        next = std::move(State().pending[(size_t)index]);
        State().pending.erase(State().pending.begin() + index);
    }
    next();
    return true;
}

std::vector<std::string> GetCalls()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().calls;
}

void ResetForTests()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().script = Script();
    State().calls.clear();
    // Queued completions are destroyed without running, and with the lock held, so the destructors
    // of what they captured must not call back here.
    State().pending.clear();
    State().immediate = false;
    State().viewPresented = false;
    State().signInHandler = nullptr;
}
}
