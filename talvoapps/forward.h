#pragma once

// Forward declarations of the markup engine's public types.

#include <memory>

namespace talvoapps {

// Markup and tag data
struct TagData;
using TagDataPtr = std::shared_ptr<const TagData>;
class TagAttributes;
struct MarkupNode;
class TagManager;
class MarkupParseHooks;
class EngineParseHooks;
class IncludeLoader;
class FolderIncludeLoader;
class ControlFlowTags;
struct TagSpec;

// Configuration and scopes
class Config;
class TagConfig;
class PathScope;
struct RyxScope;
class UserTags;

// Language core
class RyxExpression;
class ConditionEvaluator;
class RyxRandom;
class RyxSmoother;
class RyxSmootherOwner;
class RyxVarScope;
class PathNotifier;
class RyxQueryEngine;
class RyxWarnings;
struct RyxWarning;
class PersistedGlobals;
class ControlExpansion;
struct RyxSpliceEntry;
struct RyxExpansionHost;
class RyxRowSource;

// Styles, colours and icons
class ColorManager;
class IconManager;
struct FlexTokens;
class SizeTokens;

} // namespace talvoapps
