#include "corvane/ui/preview/ryx_url_preview.h"

#include "base/clock.h"
#include "base/error.h"
#include "base/http.h"
#include "base/log.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/preview/ryx_preview.h"
#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/preview/dev_url_reach.h"
#include "talvo_core/src/project/url_parts.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace corvane {

namespace {

using talvoapps::NetworkManager;

constexpr toolkit::Color kDarkBox{0xFF111214};
constexpr toolkit::Color kDownText{0xFF9AA0A6};
constexpr toolkit::Color kErrorText{0xFFE8A0A0};
constexpr toolkit::Color kDownBar{0xE6202124};

class RyxUrlPreviewState;

/// The develop-URL previews alive now, in the order they claimed the base address.
std::vector<RyxUrlPreviewState*>& liveClaims() {
    static std::vector<RyxUrlPreviewState*> claims;
    return claims;
}

class RyxUrlPreviewState final : public toolkit::State<RyxUrlPreview> {
public:
    void initState() override;
    void didUpdateWidget(const toolkit::Widget& oldWidget) override;
    void dispose() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

    const std::optional<std::string>& setBase() const { return setBase_; }
    const std::optional<std::string>& restoreBase() const { return restoreBase_; }

private:
    void claimBase();
    void startLoad() { base::spawn(load(alive_), "develop URL preview"); }
    base::Task<void> load(std::weak_ptr<bool> alive);

    base::Timer timer_;
    std::optional<std::string> body_;
    std::optional<std::string> error_;
    bool down_ = false;
    bool busy_ = false;
    std::uint64_t inputs_ = 0; ///< raised when the url or the device changes: older answers are dropped
    std::optional<std::string> restoreBase_;
    std::optional<std::string> setBase_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void RyxUrlPreviewState::initState() {
    liveClaims().push_back(this);
    claimBase();
    startLoad();
    std::weak_ptr<bool> alive = alive_;
    timer_ = base::Timer::periodic(widget().args.reloadInterval, [this, alive] {
        if (!alive.expired()) startLoad();
    });
}

void RyxUrlPreviewState::didUpdateWidget(const toolkit::Widget& oldWidget) {
    const auto& old = static_cast<const RyxUrlPreview&>(oldWidget).args;
    const auto& now = widget().args;
    if (old.url == now.url && old.device.name == now.device.name) return;
    ++inputs_;
    claimBase();
    body_.reset();
    error_.reset();
    down_ = false;
    busy_ = false;
    startLoad();
}

void RyxUrlPreviewState::dispose() {
    timer_.cancel();
    alive_.reset();
    auto& claims = liveClaims();
    claims.erase(std::remove(claims.begin(), claims.end(), this), claims.end());
    if (!setBase_) return;
    if (widget().args.viewer) ViewerBase::release(*setBase_);
    if (NetworkManager::baseUrl != *setBase_) return;
    // A preview that took over the same address (a restart, another device) keeps it.
    for (const RyxUrlPreviewState* other : claims)
        if (other->setBase() == setBase_) return;
    NetworkManager::setBaseUrl(restoreBase_.value_or(std::string()));
}

void RyxUrlPreviewState::claimBase() {
    std::string base = RyxUrlPreview::baseFor(widget().args.url);
    if (NetworkManager::baseUrl != setBase_) {
        // The address in force before this preview; when another live preview set it, the one
        // that preview found, so a chain of previews gives back what was there before the first.
        std::optional<std::string> before = NetworkManager::baseUrl;
        for (const RyxUrlPreviewState* other : liveClaims())
            if (other != this && other->setBase() == before) before = other->restoreBase();
        if (!widget().args.viewer && before) before = ViewerBase::underlying(*before);
        restoreBase_ = std::move(before);
    }
    if (widget().args.viewer) {
        if (setBase_) ViewerBase::release(*setBase_);
        ViewerBase::hold(base, restoreBase_.value_or(std::string()));
    }
    setBase_ = base;
    NetworkManager::setBaseUrl(std::move(base));
}

base::Task<void> RyxUrlPreviewState::load(std::weak_ptr<bool> alive) {
    if (busy_) co_return;
    busy_ = true;
    const std::uint64_t inputs = inputs_;
    const std::string url = widget().args.url;
    std::optional<std::string> body;
    std::optional<std::string> error;
    bool down = false;
    try {
        base::HttpRequest request;
        request.url = url;
        request.headers = RyxUrlPreview::headersFor(widget().args.device);
        request.timeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(RyxUrlPreview::kFetchLimit).count();
        base::Task<base::HttpResponse> fetching = base::fetch(std::move(request));
        base::HttpResponse response = co_await std::move(fetching);
        if (response.status >= 400) {
            error = "HTTP " + std::to_string(response.status) + " from " + url;
        } else {
            body = NetworkManager::bodyText(response).value_or(response.body);
        }
    } catch (...) {
        base::log("Preview", "RyxUrlPreview: " + url + ": " +
                                 RyxUrlPreview::shortError(base::exceptionMessage(std::current_exception())));
        error = talvo_core::devUrlNotAnswering(url);
        down = true;
    }
    if (alive.expired()) co_return;
    if (inputs != inputs_) co_return;
    busy_ = false;
    if ((!body || body == body_) && error == error_) co_return;
    setState([&] {
        if (body) body_ = std::move(body);
        error_ = std::move(error);
        down_ = down;
    });
    if (!widget().args.onStatus) co_return;
    UrlPreviewStatus status{.body = body_, .error = error_};
    if (body_) status.report = talvo_core::checkRyx(*body_);
    widget().args.onStatus(status);
}

toolkit::WidgetPtr RyxUrlPreviewState::build(toolkit::BuildContext&) {
    const RyxUrlPreviewArgs& args = widget().args;
    toolkit::WidgetList layers;
    if (!body_) {
        toolkit::WidgetPtr inside;
        if (!error_) {
            inside = toolkit::SizedBox::make(
                {.width = 22, .height = 22, .child = toolkit::CircularProgressIndicator::make({.strokeWidth = 2})});
        } else {
            inside = toolkit::Text::make({
                .key = toolkit::makeKey(down_ ? "url-preview-down" : "url-preview-error"),
                .text = *error_,
                .style = {.color = down_ ? kDownText : kErrorText, .fontSize = 12, .height = 1.4},
                .textAlign = toolkit::TextAlign::center,
            });
        }
        layers.push_back(toolkit::Container::make(
            {.color = kDarkBox,
             .child = toolkit::Center::make(
                 {.child = toolkit::Padding::make({.padding = toolkit::EdgeInsets::all(20), .child = inside})})}));
    } else {
        layers.push_back(RyxPreview::make({.text = *body_,
                                           .device = args.device,
                                           .origin = PreviewOrigin::remote,
                                           .baseUrl = RyxUrlPreview::baseFor(args.url)}));
    }
    if (body_ && error_) {
        const std::string firstLine = error_->substr(0, error_->find('\n'));
        layers.push_back(toolkit::Positioned::make({
            .left = 8,
            .right = 8,
            .bottom = 8,
            .child = toolkit::Container::make({
                .key = toolkit::makeKey("url-preview-stale"),
                .padding = toolkit::EdgeInsets::symmetric(6, 10),
                .decoration = toolkit::BoxDecoration{.color = down_ ? kDownBar : Talvo::danger().withOpacity(0.92),
                                                     .borderRadius = toolkit::BorderRadius::circular(8)},
                .child = toolkit::Text::make({.text = firstLine,
                                              .style = {.color = toolkit::Color(0xFFFFFFFF), .fontSize = 11},
                                              .overflow = toolkit::TextOverflow::ellipsis,
                                              .maxLines = 2}),
            }),
        }));
    }
    return toolkit::Stack::make({.fit = toolkit::StackFit::expand, .children = std::move(layers)});
}

} // namespace

RyxUrlPreview::~RyxUrlPreview() = default;

std::unique_ptr<toolkit::State<>> RyxUrlPreview::createState() const { return std::make_unique<RyxUrlPreviewState>(); }

std::string RyxUrlPreview::baseFor(std::string_view url) {
    std::string text(url);
    if (std::optional<talvo_core::UrlParts> parts = talvo_core::UrlParts::parse(url)) {
        parts->query.reset();
        parts->fragment.reset();
        text = parts->toString();
    }
    while (!text.empty() && (text.back() == '?' || text.back() == '#')) text.pop_back();
    // The path's last segment: after the last "/" that follows the authority.
    const std::size_t authority = text.find("://");
    const std::size_t pathStart = authority == std::string::npos ? 0 : text.find('/', authority + 3);
    if (pathStart != std::string::npos) {
        const std::size_t slash = text.rfind('/');
        const std::string_view last = std::string_view(text).substr(slash + 1);
        if (slash >= pathStart && last.find('.') != std::string_view::npos) text.erase(slash + 1);
    }
    if (!text.ends_with('/')) text += '/';
    return text;
}

base::HttpHeaders RyxUrlPreview::headersFor(const DeviceSpec& device) {
    base::HttpHeaders headers;
    headers.add("Accept", std::string(kAccept));
    headers.add("X-Talvo-Client", std::string(kClient));
    headers.add("X-Talvo-Platform", device.kind == DeviceKind::watch ? "wear" : "ios");
    headers.add("X-Talvo-Device", device.name);
    return headers;
}

std::string RyxUrlPreview::shortError(std::string_view error) {
    // 160 characters, not bytes: a cut never falls inside a UTF-8 sequence.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < error.size(); ++i) {
        if ((static_cast<unsigned char>(error[i]) & 0xC0) == 0x80) continue;
        if (characters++ == 160) return std::string(error.substr(0, i)) + "…";
    }
    return std::string(error);
}

} // namespace corvane
