/*
 * Gives the list and sweep direction commands one body each, chosen by a pointer to an FpgaControl
 * setter or getter. Setting reads parameter 0 through CommandFrame, applies it to the controller
 * singleton and then stashes the name of the tag. Answering runs inside answerFromController,
 * which supplies the frame and the controller.
 */
#include "list/direction_command.h"

#include "bsp/command_frame.h"
#include "commands/controller_query.h"

namespace bsp {

const scpi_choice_def_t kDirectionChoices[] = {{"NORMal", 0}, {"UPDown", 1}, {"0", 0}, {"1", 1}, {nullptr, -1}};

scpi_result_t setDirection(scpi_t* context, const char* callback, void (FpgaControl::*set)(bool upDown))
{
    CommandFrame frame(context, callback);
    int32_t tag = 0;
    if (!frame.enabled() ||
        !frame.readChoice(0, kDirectionChoices, tag,
                          bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory direction parameter\n")))
        return SCPI_RES_ERR;
    (FpgaControl::getInstance()->*set)(tag != 0);
    const char* name = nullptr;
    SCPI_ChoiceToName(kDirectionChoices, tag, &name);
    return frame.finishSetting(fromChoiceName(name));
}

scpi_result_t answerDirection(scpi_t* context, const char* callback, bool (FpgaControl::*get)() const)
{
    return answerFromController(context, callback, [get](CommandFrame& frame, FpgaControl& fpga) {
        return frame.answerCharacters((fpga.*get)() ? "UPDown" : "NORMal");
    });
}

}  // namespace bsp
