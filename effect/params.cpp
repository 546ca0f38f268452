// The effect's parameters. Indices and disk ids are stored in the hosts'
// projects: never renumber them.

#include <cstring>

#include "effect/commands.h"
#include "effect/host_app.h"

namespace doreza {
namespace {

enum DiskId : A_long {
  kBackgroundColorId = 1,
  kBlackLevelId = 2,
  kSoftnessId = 3,
  kRemoveMattingId = 4,
  kClipHdrId = 5,
  kHeaderId = 6,
};

PF_ParamDef Cleared() {
  PF_ParamDef def;
  std::memset(&def, 0, sizeof def);
  return def;
}

void SetName(PF_ParamDef& def, const char* name) {
  std::strncpy(def.name, name, sizeof def.name - 1);
}

PF_ParamDef Header(PF_InData* in_data) {
  PF_ParamDef def = Cleared();
  HeaderParamUI(in_data, def);
  def.param_type = PF_Param_NO_DATA;
  SetName(def, "");
  def.uu.id = kHeaderId;
  return def;
}

PF_ParamDef BackgroundColor() {
  PF_ParamDef def = Cleared();
  def.param_type = PF_Param_POPUP;
  SetName(def, "Background Color");
  def.uu.id = kBackgroundColorId;
  def.u.pd.num_choices = 2;
  def.u.pd.dephault = 1;
  def.u.pd.value = 1;
  def.u.pd.u.namesptr = "Black|White";
  return def;
}

PF_ParamDef Slider(const char* name, A_long id, float value) {
  PF_ParamDef def = Cleared();
  def.param_type = PF_Param_FLOAT_SLIDER;
  SetName(def, name);
  def.uu.id = id;
  def.u.fs_d.valid_min = 0;
  def.u.fs_d.valid_max = 255;
  def.u.fs_d.slider_min = 0;
  def.u.fs_d.slider_max = 255;
  def.u.fs_d.value = value;
  def.u.fs_d.dephault = value;
  def.u.fs_d.precision = 0;
  def.u.fs_d.display_flags = 0;
  return def;
}

PF_ParamDef Checkbox(const char* name, A_long id) {
  PF_ParamDef def = Cleared();
  def.param_type = PF_Param_CHECKBOX;
  SetName(def, name);
  def.uu.id = id;
  def.u.bd.value = 1;
  def.u.bd.dephault = 1;
  def.u.bd.u.nameptr = "";
  return def;
}

}  // namespace

void HeaderParamUI(PF_InData* in_data, PF_ParamDef& def) {
  if (IsPremiere(in_data)) {
    def.ui_flags = PF_PUI_CONTROL;
    def.ui_width = 440;
    def.ui_height = 22;
  } else {
    // The title row is ours to draw; the host must not erase it first.
    def.ui_flags = PF_PUI_TOPIC | PF_PUI_DONT_ERASE_TOPIC;
  }
}

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
  PF_ParamDef defs[] = {
      Header(in_data),
      BackgroundColor(),
      Slider("Black Level", kBlackLevelId, 0.0f),
      Slider("Softness", kSoftnessId, 255.0f),
      Checkbox("Remove Color Matting", kRemoveMattingId),
      Checkbox("Clip HDR Results", kClipHdrId),
  };
  for (PF_ParamDef& def : defs) {
    if (PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def)) {
      return err;
    }
  }
  out_data->num_params = 7;
  return PF_Err_NONE;
}

}  // namespace doreza
