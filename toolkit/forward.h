/*
 * Names the toolkit's types without defining them, so that a header can mention one by pointer or
 * reference and stay independent of the header that defines it. Besides the names it offers
 * aliases for shared handles to const objects and for a list of widgets. Code that creates one of
 * the classes, derives from it or calls its members still has to include the definition. Each
 * declaration must agree with its definition in namespace, template parameters and, for enums,
 * underlying type, so a change to any of these has to be made in both places.
 */
#pragma once

// Forward declarations of the toolkit's public types, and the shared handles named by them.

#include <memory>
#include <vector>

namespace toolkit {

// foundation
struct Offset;
// An incomplete struct may appear as a by-value parameter or return type in a function
// declaration. A data member, a call or a function body that uses the value needs the full
// definition.
struct Size;
struct Rect;
struct Radius;
struct RRect;
struct BorderRadius;
struct Color;
// The language lets the struct or class keyword differ from the one at the definition, but some
// compilers warn and MSVC encodes the keyword in mangled names, so keep the two the same.
class Matrix4;
struct EdgeInsets;
struct EdgeInsetsDirectional;
struct Alignment;
struct AlignmentDirectional;
// KeyPtr below points to const, so holders cannot change a key through it. A shared_ptr may name
// an incomplete type; the complete one is needed where a new object is first handed to a
// shared_ptr, because the deleter is fixed there.
class Key;
class LocalKey;
// A default template argument may be given just once in a scope, so if one is ever added it goes
// either here or at the definition, not in both.
template <typename T>
class ValueKey;
class ObjectKey;
class UniqueKey;
using KeyPtr = std::shared_ptr<const Key>;

// painting
class Canvas;
struct Paint;
class Path;
class Shader;
class Gradient;
class LinearGradient;
class RadialGradient;
class SweepGradient;
struct ColorMatrix;
class Image;
struct BorderSide;
struct Border;
struct BoxShadow;
struct BoxDecoration;
struct DecorationImage;
struct TextStyle;
struct TextSpan;
struct ParagraphStyle;
class Paragraph;
class ParagraphBuilder;
class DisplayList;
class FontRegistry;

// rendering
class Constraints;
class BoxConstraints;
struct ParentData;
struct BoxParentData;
struct ContainerBoxParentData;
struct FlexParentData;
struct StackParentData;
struct WrapParentData;
struct TableCellParentData;
// A std::unique_ptr to a class known only by its forward declaration works as a member, provided
// the owner's destructor is defined where the class is complete. A shared_ptr member has no such
// condition.
class RenderObject;
class RenderBox;
class RenderBoxWithChild;
class RenderProxyBox;
class RenderProxyBoxWithHitTestBehavior;
class RenderShiftedBox;
class RenderBoxContainer;
class RenderView;
class RenderFlex;
class RenderStack;
class RenderIndexedStack;
class RenderWrap;
class RenderTable;
class RenderParagraph;
class RenderImage;
class RenderRepaintBoundary;
class RenderUnconstrainedBox;
class RenderConstrainedOverflowBox;
class RenderImageFiltered;
class CustomPainter;
template <typename T>
class CustomClipper;
class PaintingContext;
class PipelineOwner;
class HitTestResult;
struct HitTestEntry;

// gestures
struct PointerEvent;
// A scoped enum declared without an underlying type uses int, so its size is already known and it
// can be stored and passed by value. Its enumerators cannot be named until the definition is
// included.
enum class PointerDeviceKind;
enum class PointerEventKind;
enum class MouseCursor;
class HitTestTarget;
class GestureBinding;
class GestureArenaManager;
class GestureArenaMember;
class PointerRouter;
class MouseTracker;
class MouseTrackerAnnotation;
class VelocityTracker;
struct Velocity;
class GestureRecognizer;
class OneSequenceGestureRecognizer;
class PrimaryPointerGestureRecognizer;
class TapGestureRecognizer;
class DoubleTapGestureRecognizer;
class LongPressGestureRecognizer;
class DragGestureRecognizer;
class VerticalDragGestureRecognizer;
class HorizontalDragGestureRecognizer;
class PanGestureRecognizer;
class ScaleGestureRecognizer;
class RenderPointerListener;
class RenderMouseRegion;

// animation
class Curve;
class Cubic;
class Interval;
enum class AnimationStatus;
class AnimationBase;
template <typename T>
class Animation;
template <typename T>
class Animatable;
template <typename T>
class Tween;
class AnimationController;
class CurvedAnimation;
class ReverseAnimation;
class Ticker;
class TickerProvider;
class Simulation;
struct SpringDescription;
class SpringSimulation;
class FrictionSimulation;
class ClampingScrollSimulation;
class BouncingScrollSimulation;
class TickerMode;
class StateTickerProvider;
class AnimatedWidget;
class FadeTransition;
class ScaleTransition;
class RotationTransition;
class SlideTransition;
class SizeTransition;
class FractionalTranslation;
class AnimatedSwitcher;
class ImplicitlyAnimatedWidget;
class AnimatedOpacity;
class AnimatedPadding;
class AnimatedAlign;
class AnimatedPositioned;
class AnimatedContainer;
class AnimatedDefaultTextStyle;

// frame scheduler
class SchedulerBinding;
enum class SchedulerPhase;

// widgets
class Widget;
using WidgetPtr = std::shared_ptr<const Widget>;
using WidgetList = std::vector<WidgetPtr>;
// WidgetList above can be held by value with just this header, since its elements are complete
// shared_ptr objects even while Widget is not. Copying the list copies the handles, and both lists
// then share the same widgets.
class StatelessWidget;
class StatefulWidget;
// Naming a pointer or reference to a specialisation does not instantiate the template. A use that
// needs the complete type does, and the template's definition must be visible there.
template <typename W>
class State;
class ProxyWidget;
class InheritedWidget;
class ParentDataWidget;
class RenderObjectWidget;
class LeafRenderObjectWidget;
class SingleChildRenderObjectWidget;
class MultiChildRenderObjectWidget;
class BuildContext;
class Element;
class ComponentElement;
class StatefulElement;
class InheritedElement;
class InheritedNotifierBase;
template <typename T>
class InheritedNotifier;
class RenderObjectElement;
class ParentDataElement;
class RootElement;
class BuildOwner;
class GlobalKeyBase;
template <typename T>
class GlobalKey;
struct MediaQueryData;
class MediaQuery;
struct ThemeData;
class Theme;
class DefaultTextStyle;
class Directionality;
class Text;
class RichText;
class Container;
class ColoredBox;
class SafeArea;
class Table;
struct TableRow;
class RawImage;
class ImageWidget;
class LayoutBuilder;
class ListenableBuilder;
class AnimatedBuilder;
template <typename T>
class ValueListenableBuilder;
class Listener;
class MouseRegion;
class GestureDetector;

// scrolling
struct ScrollMetrics;
enum class ScrollDirection;
enum class ScrollActivityKind;
class ScrollPhysics;
using ScrollPhysicsPtr = std::shared_ptr<const ScrollPhysics>;
// A forward declaration says nothing about base classes, so the compiler cannot convert a handle
// to one of these classes into a ScrollPhysicsPtr until the class definition has been seen.
class ClampingScrollPhysics;
class BouncingScrollPhysics;
class NeverScrollableScrollPhysics;
class AlwaysScrollableScrollPhysics;
class PageScrollPhysics;
class FixedExtentScrollPhysics;
class ScrollPosition;
class PagePosition;
class ScrollController;
class PageController;
class Notification;
class NotificationListenerBase;
template <typename T>
class NotificationListener;
class ViewportNotification;
class ScrollNotification;
class ScrollStartNotification;
class ScrollUpdateNotification;
class OverscrollNotification;
class ScrollEndNotification;
class UserScrollNotification;
class ScrollMetricsNotification;
class Scrollable;
class ScrollableState;
class RenderSingleChildViewport;
class SingleChildScrollView;
class RenderLazyList;
class LazyListViewport;
class ListView;
class GridView;
class PageView;
class Scrollbar;
class KeepAlive;
class ViewportPositionListener;
class SliverConstraints;
struct SliverGeometry;
class RenderSliver;
class RenderSliverToBoxAdapter;
class RenderSliverPersistentHeader;
class RenderSliverMainAxisGroup;
class RenderSliverViewport;
class SliverToBoxAdapter;
class SliverPersistentHeader;
class SliverMainAxisGroup;
class SliverList;
class SliverViewport;
class CustomScrollView;

// focus
struct LogicalKeyboardKey;
struct PhysicalKeyboardKey;
// The definition must repeat unsigned char, because a different underlying type is a compile
// error. The type also limits the values to 0..255 where a byte has 8 bits.
enum class KeyModifiers : unsigned char;
enum class KeyEventType;
struct KeyEvent;
class HardwareKeyboard;
enum class KeyEventResult;
enum class TraversalDirection;
enum class UnfocusDisposition;
enum class FocusHighlightMode;
enum class FocusHighlightStrategy;
class FocusNode;
class FocusScopeNode;
class FocusManager;
class Focus;
class FocusScope;
class ExcludeFocus;
class Intent;
class Action;
class Actions;
class ShortcutActivator;
class SingleActivator;
class CharacterActivator;
struct ShortcutBinding;
class Shortcuts;

// text_input
struct TextSelection;
struct TextEditingValue;
class TextEditingController;
class TextInputFormatter;
class LengthLimitingTextInputFormatter;
class FilteringTextInputFormatter;
enum class TextEditKind;
class TextEditingHistory;
class Clipboard;
class InMemoryClipboard;
class RenderEditable;
class EditableText;
class EditableTextState;
struct InputBorder;
struct InputDecoration;
class TextField;
class TextFieldState;

// overlay
class OverlayEntry;
class Overlay;
class OverlayState;
struct RouteSettings;
class Route;
class TransitionRoute;
class ModalRoute;
class PageRoute;
class Navigator;
class NavigatorState;
class DialogRoute;
class ModalBottomSheetRoute;
class PopupMenuRoute;
struct MenuItem;
struct MenuBarMenu;
class MenuBar;
class Tooltip;
class TooltipState;
class Scaffold;
class ScaffoldState;
class SnackBar;
class ScaffoldMessenger;
class ScaffoldMessengerState;

// host
class WidgetsBinding;
class HeadlessHost;
class GtkHost;
class ChannelRegistry;
class MethodChannel;

} // namespace toolkit
