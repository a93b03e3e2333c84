#pragma once

// The store guide: the accounts and records the App Store and Google Play want before a first
// upload, one fixed list of steps per store (`kGuide`). Steps are ticked by hand or found by probes
// on this computer (a saved store key, the store's app record); steps that wait on the store count
// their days; any step can carry a reminder date; and the Apple membership keeps its start and its
// renewal reminder. The state lives in the store setup record (`~/.talvo/store-setup.json`); every
// change is written at once and told to the listeners. UI thread only.

#include "base/notifier.h"
#include "base/task.h"
#include "corvane/services/store/store_setup.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

enum class Store { apple, google };

enum class GuideState { todo, next, waiting, done };

struct GuideStep {
    std::string key;
    std::string title;
    std::string needs;     ///< shown as "You'll need"
    std::string why;       ///< shown as "Why"
    std::string duration;  ///< a short time or cost label
    std::string linkLabel; ///< the step's button
    std::optional<std::string> link;
    std::optional<int> waitDays; ///< the step waits this many days on the store
    std::optional<std::string> waitingLabel;
    std::optional<std::string> channel; ///< the community channel offered while waiting
    bool macOnly = false;
};

/// Every store's steps in order, Mac-only ones included; built once.
const std::map<Store, std::vector<GuideStep>>& kGuide();

class StoreGuide final : public base::ChangeNotifier {
public:
    using Time = SetupStep::Time;
    /// Answers whether a step is done on this computer: true, false or none (unknown).
    using Probe = std::function<base::Task<std::optional<bool>>()>;

    struct Options {
        std::shared_ptr<StoreSetupFiles> files;            ///< none: the file in the home folder
        std::vector<std::pair<std::string, Probe>> probes; ///< by step key, run in this order
        std::function<Time()> now;                         ///< none: the system clock
    };

    explicit StoreGuide(Options options = {});
    ~StoreGuide() override;

    /// Reloads the record, runs the probes, saves when something changed, notifies.
    base::Task<void> refresh();

    /// The store's steps in order, without the Mac-only ones.
    std::vector<GuideStep> steps(Store store) const;
    int total(Store store) const;
    int doneCount(Store store);
    std::optional<GuideStep> nextStep(Store store);
    GuideState stateOf(Store store, const GuideStep& step);
    std::optional<SetupStep> record(const std::string& key);

    void tick(const std::string& key);
    void untick(const std::string& key);
    void start(const std::string& key);
    void remind(const std::string& key, std::optional<Time> date);
    /// The steps of both stores that are not done and whose reminder has come.
    std::vector<GuideStep> due();
    /// The dated store requirements for today.
    std::vector<StoreReminder> reminders() const;
    std::optional<Time> appleMemberSince();
    void setAppleMemberSince(Time date);
    void seenRenewal(Time date);
    /// "<label>: day N of D" or "<label> · started <when>" for a waiting step; none otherwise.
    std::optional<std::string> waitingLine(const GuideStep& step);
    /// The step's help on the family's web service.
    static std::string learnMore(const GuideStep& step);

    /// The last write's failure as a sentence, until a write succeeds; the change is kept meanwhile.
    const std::optional<std::string>& saveProblem() const { return saveProblem_; }

    static constexpr const char* kMembership = "apple-membership";

private:
    StoreSetup& setup();
    bool countsDone(Store store, const GuideStep& step);
    void changed();

    Options options_;
    std::optional<StoreSetup> setup_;
    std::optional<std::string> saveProblem_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // for the writes' answers
};

} // namespace corvane
