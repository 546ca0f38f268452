// The effect's parameters, declared from the parameter table.

#include <cstring>

#include "app/host_app.h"
#include "effect/commands.h"
#include "effect/param_table.h"
#include "header/layout.h"

namespace doreza {
namespace {

PF_ParamDef Definition(PF_InData* in_data, const ParamRow& row) {
  PF_ParamDef def;
  std::memset(&def, 0, sizeof def);
  def.param_type = row.type;
  std::strncpy(def.name, row.name, sizeof def.name - 1);
  def.uu.id = row.diskId;
  switch (row.type) {
    case PF_Param_NO_DATA:
      HeaderParamUI(in_data, def);
      break;
    case PF_Param_POPUP: {
      A_short choices = 1;
      for (const char* c = row.choices; *c != '\0'; ++c) choices += *c == '|';
      def.u.pd.num_choices = choices;
      def.u.pd.dephault = static_cast<A_short>(row.dephault);
      def.u.pd.value = static_cast<PF_ParamValue>(row.dephault);
      def.u.pd.u.namesptr = row.choices;
      break;
    }
    case PF_Param_FLOAT_SLIDER:
      // Typed values are held to the same range as the slider; whole
      // numbers only (precision 0).
      def.u.fs_d.valid_min = row.min;
      def.u.fs_d.valid_max = row.max;
      def.u.fs_d.slider_min = row.min;
      def.u.fs_d.slider_max = row.max;
      def.u.fs_d.value = row.dephault;
      def.u.fs_d.dephault = static_cast<PF_FpShort>(row.dephault);
      break;
    case PF_Param_CHECKBOX:
      def.u.bd.value = row.dephault != 0 ? 1 : 0;
      def.u.bd.dephault = row.dephault != 0 ? 1 : 0;
      def.u.bd.u.nameptr = "";  // no label beside the box
      break;
    default:
      break;
  }
  return def;
}

}  // namespace

void HeaderParamUI(PF_InData* in_data, PF_ParamDef& def) {
  if (IsPremiere(in_data)) {
    def.ui_flags = PF_PUI_CONTROL;
    def.ui_width = header::kPremiereHeaderWidth;
    def.ui_height = header::kPremiereHeaderHeight;
  } else {
    // The title row is ours to draw; the host must not erase it first.
    def.ui_flags = PF_PUI_TOPIC | PF_PUI_DONT_ERASE_TOPIC;
  }
}

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
  for (const ParamRow& row : kParamTable) {
    PF_ParamDef def = Definition(in_data, row);
    if (PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def)) {
      return err;
    }
  }
  out_data->num_params = kParamCount;
  return PF_Err_NONE;
}

}  // namespace doreza
