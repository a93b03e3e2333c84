#include "talvoapps/src/tags/builders/form_builders.h"

#include "talvoapps/src/tags/tag_registry.h"

namespace talvoapps {

void FormBuilders::install() {
    TagRegistry::rebindBuilder("FormBuilders::buildInput", &buildInput);
    TagRegistry::rebindBuilder("FormBuilders::buildTextarea", &buildTextarea);
    TagRegistry::rebindBuilder("FormBuilders::buildSearchBar", &buildSearchBar);
    TagRegistry::rebindBuilder("FormBuilders::buildLabel", &buildLabel);
    TagRegistry::rebindBuilder("FormBuilders::buildForm", &buildForm);
    TagRegistry::rebindBuilder("FormBuilders::buildButton", &buildButton);
    TagRegistry::rebindBuilder("FormBuilders::buildFab", &buildFab);
    TagRegistry::rebindBuilder("FormBuilders::buildChip", &buildChip);
    TagRegistry::rebindBuilder("FormBuilders::buildSwitch", &buildSwitch);
    TagRegistry::rebindBuilder("FormBuilders::buildCheckbox", &buildCheckbox);
    TagRegistry::rebindBuilder("FormBuilders::buildRadioGroup", &buildRadioGroup);
    TagRegistry::rebindBuilder("FormBuilders::buildRadio", &buildRadio);
    TagRegistry::rebindBuilder("FormBuilders::buildSlider", &buildSlider);
    TagRegistry::rebindBuilder("FormBuilders::buildRangeSlider", &buildRangeSlider);

    TagRegistry::rebindBuilder("FormBuilders::buildDialog", &buildDialog);
    TagRegistry::rebindBuilder("FormBuilders::buildBottomSheet", &buildBottomSheet);
    TagRegistry::rebindBuilder("FormBuilders::buildSnackbar", &buildSnackbar);
    TagRegistry::rebindBuilder("FormBuilders::buildDataTable", &buildDataTable);
    TagRegistry::rebindBuilder("FormBuilders::buildRow", &buildRow);
    TagRegistry::rebindBuilder("FormBuilders::buildCell", &buildCell);
    TagRegistry::rebindBuilder("FormBuilders::buildExpansionPanel", &buildExpansionPanel);
    TagRegistry::rebindBuilder("FormBuilders::buildSummary", &buildSummary);
    TagRegistry::rebindBuilder("FormBuilders::buildStepper", &buildStepper);
    TagRegistry::rebindBuilder("FormBuilders::buildStep", &buildStep);

    // Menus and segments.
    TagRegistry::rebindBuilder("FormBuilders::buildSelect", &buildSelect);
    TagRegistry::rebindBuilder("FormBuilders::buildOption", &buildOption);
    TagRegistry::rebindBuilder("FormBuilders::buildDropdown", &buildDropdown);
    TagRegistry::rebindBuilder("FormBuilders::buildPopupMenu", &buildPopupMenu);
    TagRegistry::rebindBuilder("FormBuilders::buildMenuItem", &buildMenuItem);
    TagRegistry::rebindBuilder("FormBuilders::buildSegmentedButton", &buildSegmentedButton);
    TagRegistry::rebindBuilder("FormBuilders::buildSegment", &buildSegment);
}

std::string FormBuilders::getTextContent(const TagData& record) {
    if (record.text) return *record.text;
    for (const auto& child : record.children) {
        if (child->tag == "text" && child->text) return *child->text;
    }
    return record.attributes.get("label");
}

} // namespace talvoapps
