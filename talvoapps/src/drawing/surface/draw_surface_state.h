#pragma once

// DrawSurfaceState: everything one drawing surface knows: its tool settings, the pointers down,
// the view, the layers, the history with its raster undo steps, the selection and the document it
// shows. Its work is spread over files by concern:
//   draw_surface_state.cpp      set-up, readings, kept tools, documents, export, disposal
//   draw_surface_raster.cpp     raster layers, commits, undo and redo, raster steps, parking
//   draw_surface_files.cpp      document files, the drawing store, store-backed undo
//   draw_surface_commands.cpp   the command verbs, the view commands, the layer commands
//   draw_surface_selection.cpp  pen shapes, selections and their edits
//   draw_surface_build.cpp      layout, canvas area, pointers and the toolbar
//   draw_painter.cpp            painting the canvas area
// UI thread only.

#include "talvoapps/src/controls/language/ryx_path.h"
#include "talvoapps/src/drawing/documents/draw_documents.h"
#include "talvoapps/src/drawing/raster/draw_pixels.h"
#include "talvoapps/src/drawing/surface/draw_layers.h"
#include "talvoapps/src/drawing/surface/draw_surface.h"
#include "talvoapps/src/drawing/surface/draw_view.h"
#include "talvoapps/src/drawing/tool_parts/draw_tool_parts.h"

#include "base/clock.h"
#include "base/task.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/gestures/pointer_event.h"
#include "toolkit/widgets/global_key.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace toolkit {
class AnimationController;
class Canvas;
class Ticker;
} // namespace toolkit

namespace talvoapps {

class DrawSurfaceState final : public toolkit::TickerProviderStateMixin<DrawSurface>, public DrawSurfaceLink {
public:
    DrawSurfaceState();
    ~DrawSurfaceState() override;

    void initState() override;
    void didChangeDependencies() override;
    void didUpdateWidget(const toolkit::Widget& oldWidget) override;
    void dispose() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

    // DrawSurfaceLink.
    void repaintOverlays() override;
    std::optional<toolkit::Offset> documentPoint(toolkit::Offset global) const override;
    void finishPending() override;

    /// The command handler: a verb and its argument (none without ":").
    void onCommand(const std::string& verb, const std::optional<std::string>& argument);

    // What the painter and tests read.
    const DrawView& view() const { return view_; }
    const std::vector<DrawLayer>& layers() const { return layers_; }
    const DrawOps& ops() const { return (*history_)[std::size_t(index_)]; }
    const DrawToolSettings& tools() const { return tools_; }
    bool raster() const { return rasterWidth_.has_value(); }
    int activeLayer() const { return activeLayer_; }
    int historyIndex() const { return index_; }
    int undoFloor() const { return undoFloor_; }
    std::size_t snapshotCount() const { return history_->size(); }
    const RasterSteps& rasterSteps() const { return rasterSteps_; }
    const std::shared_ptr<DrawStroke>& liveStroke() const { return liveStroke_; }
    const std::optional<DrawPolygons>& selection() const { return selection_; }
    const RasterImage& selectionIn() const { return selectionIn_; }
    const std::vector<toolkit::Color>& palette() const { return palette_; }
    const std::vector<double>& widths() const { return widths_; }
    /// A new composite of the raster layers (with the stroke being drawn when asked), or null.
    RasterImage buildComposite(bool includeLive);

private:
    friend class DrawPainter;

    // Attributes.
    const DrawAttributes& attributes() const { return widget().args.attributes; }
    const std::string* attribute(std::string_view name) const { return DrawSettings::find(attributes(), name); }
    std::string surfaceId() const;
    std::string documentKey() const;
    bool documented() const;
    std::string storeKey() const { return surfaceId() + "|" + documentKey(); }
    bool persist() const { return DrawSettings::flag(attribute("persist")); }
    bool storable() const { return raster() && persist() && !surfaceId().empty(); }
    /// Whether this surface writes its document: it shows it, or its run's tables have been
    /// dropped (another app started while it was still up) and nobody else holds the document.
    bool owns() const {
        return DrawDocuments::shownBy(storeKey()) == this ||
               (document_ && DrawDocuments::document(storeKey()) != document_);
    }
    /// The live surface that shows `document` under `storeKey` now, or null.
    static DrawSurfaceState* showing(const std::string& storeKey, const DrawDocumentPtr& document);

    // Set-up and readings (draw_surface_state.cpp).
    void parsePalette();
    void addLayer();
    std::vector<std::pair<std::string, base::Value>> allReadings() const;
    void registerState();
    void set(std::string_view name, base::Value value);
    void publish(const RyxVariablePtr& notifier, base::Value value);
    void syncState();
    void setView();
    void keepTools();
    void publishLayer(int number);
    void publishSelection();
    int startLayer() const;
    void repaint();
    void afterMutation();
    void rebuild();

    // Documents and export (draw_surface_state.cpp).
    void openDocument();
    void scheduleExport();
    void exportNow();
    /// Whether the page's route is sliding in or out now.
    bool routeMoving();
    /// What one export writes once its pixels are taken: the export file, and for a surface with
    /// an id its versioned and stable thumbnails.
    struct ExportJob {
        std::int64_t serial = 0;
        DrawArgb pixels;
        std::filesystem::path file;
        std::string id;
        std::string documentKey;
        std::optional<std::filesystem::path> versioned;
        std::optional<std::filesystem::path> stable;
    };
    /// Encodes and writes an export on the file thread; the surface is touched only while alive.
    static base::Task<void> finishExport(std::weak_ptr<bool> alive, DrawSurfaceState* surface, ExportJob job);
    void pushValue(const std::string& value, bool force = false);
    std::string exportFileName() const;
    double exportScale() const;
    void loadImage(const std::string& source, std::function<void(RasterImage)> done);
    /// The stamp picture of a source, from the ones loaded so far or loaded now; null on failure.
    base::Task<RasterImage> stampImage(std::string source);
    /// Gives the stamp strokes of a history read from a file their pictures.
    base::Task<void> reloadStamps(DrawHistory& history);
    static base::Task<void> loadNetworkImage(std::weak_ptr<bool> alive, std::string source, std::string url,
                                             int maxWidth, int maxHeight, std::function<void(RasterImage)> done);

    // Raster layers and history (draw_surface_raster.cpp).
    /// The layer's pixels after `ops`: null for a layer without pixels, none when an image could
    /// not be made.
    std::optional<RasterImage> renderLayer(std::size_t index, const DrawOps& ops);
    /// The image with one operation burnt in, or null when it could not be made.
    RasterImage applyOp(const RasterImage& image, const DrawOp& op, int width, int height);
    void paintBase(toolkit::Canvas& canvas, const RasterImage& image, const std::optional<std::string>& source);
    void setRaster(DrawLayer& layer, RasterImage image, bool dirty = true);
    void rebuildLayer(std::size_t index);
    void loadBases();
    /// A layer source with its `@{$name}` and `$name` references filled in from the variables the
    /// surface sees (the empty text for an unknown one); each variable met is listened to.
    std::string fillSourceVars(std::string_view source);
    void installRasters(DrawDocument& document);
    void parkRasters(const DrawDocumentPtr& next);
    bool commit(DrawOps ops);
    std::optional<RasterStep> rasterApply(const DrawOps& before, const DrawOps& after);
    std::optional<toolkit::Rect> opBounds(const DrawOp& op) const;
    void capSteps();
    void dropSteps(std::size_t start);
    void rasterRestore(const RasterStep& step);
    void undo();
    void redo();
    void clear();
    void commitStroke(std::shared_ptr<DrawStroke> stroke);
    bool rasterHasContent() const { return raster() && rasterContent_; }
    bool hasBase() const;

    // Document files and the drawing store (draw_surface_files.cpp).
    void noteDocument();
    /// The document's folder: the one of the storage scope it was opened in.
    static base::Result<std::filesystem::path> folderOf(const DrawDocumentPtr& document, const std::string& surfaceId);
    /// The document's store file: `<stem>.sqlite` in its folder, the stem of the document key its
    /// pixels were installed under.
    static base::Result<std::filesystem::path>
    storeFileOf(const DrawDocumentPtr& document, const std::string& surfaceId, const std::string& documentKey);
    /// Every layer's pixels, each retained once for a write, and whether each changed.
    void holdLayers(std::vector<RasterImage>& images, std::vector<bool>& dirty) const;
    void schedulePersist();
    /// Writes at once what an armed persist would have written (the surface is going, or leaves
    /// its document).
    void flushPersist();
    base::Task<void> persistDocument();
    base::Task<void> persistVector();
    /// Writes the raster form (each image retained by the caller for the write, released here).
    /// Nothing is written for a document its store holds; parking one whose store is still
    /// opening waits for the open and writes only when it fails.
    base::Task<void> persistRaster(DrawDocumentPtr document, std::string stem, std::vector<RasterImage> images,
                                   std::vector<bool> dirty, std::vector<base::ValueMap> settings, int active,
                                   bool park);
    /// What a restore needs of the surface that began it: the restore outlives it, and hands the
    /// document to whichever surface shows it when the reading is done.
    struct RestoreFrom {
        std::string documentKey;
        std::string stem;
        std::string key; ///< the store key
        std::string id;
        bool storable = false;
        bool raster = false;
        int w = 0;
        int h = 0;
        int layerCount = 0;
    };
    static base::Task<void> restoreDocument(DrawDocumentPtr document, RestoreFrom from);
    /// Reopens a document read from disk on the surface that shows its store key now.
    static void handOver(const std::string& storeKey, const DrawDocumentPtr& document);
    /// The document's store, opened once (none for a surface that does not store, or after a
    /// failed open).
    static base::Task<DrawStorePtr> storeOf(DrawDocumentPtr document, std::string surfaceId, std::string documentKey);
    static base::Task<void> openStore(DrawDocumentPtr document, std::string surfaceId, std::string documentKey);
    base::Task<DrawStorePtr> store(DrawDocumentPtr document);
    void saveMeta(const DrawDocumentPtr& document, const DrawStorePtr& store);
    /// The document row as this surface has it now.
    DrawStoreMeta metaNow(const DrawDocumentPtr& document) const;
    /// Saves the row once the document's store is open (the surface may be gone by then).
    static base::Task<void> saveMetaOnceOpen(DrawDocumentPtr document, std::string surfaceId, std::string documentKey,
                                             DrawStoreMeta meta);
    static base::Task<bool> restoreFromStore(DrawDocumentPtr document, RestoreFrom from);
    base::Task<void> migrateToStore(DrawDocumentPtr document);
    base::Task<void> undoFromStore(std::int64_t seq, bool redo);
    /// Records a step in the store; its entry of the step events holds −token until the seq comes.
    base::Task<void> recordEvent(DrawOps before, DrawOps after, RasterStepPtr step, std::int64_t token);
    /// Queues a restore of a step's tiles behind the store's open and every step recorded before.
    base::Task<void> restoreInStore(DrawDocumentPtr document, std::int64_t seq, bool fromUndo, std::int64_t head);
    static std::int64_t nowMs();
    /// Whether the surface a deferred piece of work belongs to is still there.
    static bool stillAlive(const std::weak_ptr<bool>& alive) {
        std::shared_ptr<bool> flag = alive.lock();
        return flag && *flag;
    }

    // Tools written in markup (draw_surface_tools.cpp).
    base::Task<void> loadTools();
    const DrawToolPart* currentToolPart() const;
    /// The loaded tools' names joined with ",".
    std::string toolNames() const;
    /// The current tool's layer over the drawing, or null (pen, eraser, fill, no id, in flight).
    toolkit::WidgetPtr buildToolLayer();
    /// Completes on the loop's next turn.
    static base::Task<void> nextTurn();

    // Commands (draw_surface_commands.cpp).
    void layerCommand(const std::string& verb, const std::optional<std::string>& argument);
    void layerVerb(const std::optional<std::string>& argument);
    void zoomCommand(std::string_view argument);
    void rotateCommand(std::string_view argument);
    void goToView(toolkit::Offset pan, double zoom, std::optional<double> rotation = std::nullopt);
    void viewTick();
    int zoomAnimateMs() const;
    void logCommand(std::string_view name, const std::optional<std::string>& argument);

    // Pen shapes and selections (draw_surface_selection.cpp).
    void setPenShape(const std::string& shape);
    bool selectionCommand(const std::string& verb, const std::optional<std::string>& argument);
    void selectionOperation(const std::string& verb, const std::optional<std::string>& argument, int width, int height);
    void setSelection(std::optional<DrawPolygons> path, std::string points = {});
    void syncAnts();
    void attachSelection(DrawOp& op) const;

    // Layout, pointers and toolbar (draw_surface_build.cpp).
    toolkit::WidgetPtr buildCanvasArea(toolkit::Color background);
    toolkit::WidgetPtr buildToolbar(toolkit::Color background);
    toolkit::WidgetPtr buildFlightView(toolkit::Color background);
    void areaLaidOut(toolkit::Size size);
    void pointerDown(const toolkit::PointerEvent& event);
    void pointerMove(const toolkit::PointerEvent& event);
    void pointerUp(const toolkit::PointerEvent& event);
    void pointerCancel(const toolkit::PointerEvent& event);
    void pointerScroll(const toolkit::PointerEvent& event);

    // Pointer input, view gestures and the bucket fill (draw_surface_input.cpp).
    std::shared_ptr<DrawStroke> newStroke(toolkit::Offset at, const toolkit::PointerEvent& event);
    std::optional<double> pressureNorm(const toolkit::PointerEvent& event) const;
    void dropGesture();
    void pinchUpdate();
    bool doubleTapHandled(const std::shared_ptr<DrawStroke>& stroke, const toolkit::PointerEvent& up);
    double doubleTapZoom() const;
    double snapDeg() const;
    void bucketFill(toolkit::Offset point);
    base::Task<void> runFill(toolkit::Offset point);
    RasterImage buildAbove();

    // Painting (draw_painter.cpp).
    RasterImage compositeFor();
    /// The composite while a stroke is drawn: made whole once, then only the area the stroke's new
    /// points change is composited again.
    RasterImage liveCompositeFor();
    /// The document rectangle that the points from `painted` on change.
    toolkit::Rect liveChange(const DrawStroke& live, std::size_t painted) const;
    void paintComposite(toolkit::Canvas& canvas, const toolkit::Rect& bounds, bool includeLive);

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    DrawHistoryPtr history_ = std::make_shared<DrawHistory>(1);
    int index_ = 0;
    std::string thumbnailPath_;
    std::optional<std::filesystem::path> thumbnailFile_;
    std::shared_ptr<DrawStroke> liveStroke_;
    std::vector<std::pair<int, toolkit::Offset>> pointers_; // down, in the order they went down; area pixels
    std::set<int> stylusPointers_;
    bool panning_ = false;
    std::optional<int> strokePointer_;
    toolkit::PointerDeviceKind strokeKind_ = toolkit::PointerDeviceKind::touch;
    std::optional<toolkit::Offset> pendingFill_; // document pixels
    double strokeStart_ = 0;                     // ms
    std::optional<double> lastMoveTime_;         // ms
    double speed_ = 0;                           // document pixels a ms
    std::optional<std::pair<int, int>> pinchPair_;
    toolkit::Offset pinchA_, pinchB_;
    double rawRotation_ = 0;
    std::shared_ptr<DrawStroke> tapStroke_;
    base::Timer tapTimer_;
    std::optional<double> lastTapTime_; // ms
    toolkit::Offset lastTapPosition_;
    bool filling_ = false;
    DrawView view_;
    std::vector<toolkit::Color> palette_;
    std::vector<double> widths_;
    DrawToolSettings tools_;
    RasterImage penStamp_;
    std::map<std::string, RasterImage, std::less<>> stamps_;
    std::vector<DrawLayer> layers_;
    int activeLayer_ = 1;
    RasterImage underlay_;
    std::map<RyxVariablePtr, base::ListenerId> specVars_;
    std::optional<int> rasterWidth_;
    std::optional<int> rasterHeight_;
    bool inFlight_ = false;
    double pixelRatio_ = 1;
    RasterImage composite_;
    bool compositeDirty_ = true;
    bool compositeLive_ = false;
    std::shared_ptr<toolkit::Image> liveComposite_; // the composite with the stroke being drawn
    const DrawStroke* liveFor_ = nullptr;           // the stroke it was made for
    std::size_t livePainted_ = 0;                   // the stroke's points it shows
    RasterSteps rasterSteps_;
    int undoFloor_ = 0;
    StepEvents stepEvents_;
    bool storeBusy_ = false;
    bool rasterContent_ = false;
    base::Timer exportTimer_;
    std::string pushedValue_;
    std::int64_t exportSerial_ = 0;
    int repaint_ = 0;
    bool depsSeen_ = false;
    DrawDocumentPtr document_;
    std::vector<std::function<void()>> pendingPublish_;
    std::set<std::string> warnedBases_;
    std::shared_ptr<toolkit::AnimationController> viewAnim_;
    double zoomFrom_ = 1, zoomTo_ = 1;
    toolkit::Offset panFrom_, panTo_;
    double rotationFrom_ = 0, rotationTo_ = 0;
    std::optional<DrawPolygons> selection_;
    toolkit::Rect selectionBounds_;
    RasterImage selectionIn_;
    RasterImage selectionOut_;
    std::string selectionPoints_;
    std::unique_ptr<toolkit::Ticker> antsTicker_;
    double antsPhase_ = 0;
    bool exportPending_ = false;
    std::shared_ptr<toolkit::GlobalKey<>> areaKey_ = toolkit::makeGlobalKey<>("draw-area");
    std::optional<std::string> registeredId_; // the id readings and the command handler are under
    bool layersTrimmed_ = false;
    std::vector<DrawToolPart> toolParts_;                           // in load order, one a name
    std::map<std::string, RyxVariablePtr, std::less<>> toolStates_; // tool name → its state map
    base::Timer persistTimer_;
    bool handingOver_ = false; // a document read from disk is being reopened here
};

} // namespace talvoapps
