// Parameter writes of the RPS transmitters (type 33) and the 1BS contact
// (type 34).
#include "core/strutil.h"
#include "enocean/enocean_set.h"

namespace {

using R = eno_rps_device;
using C = eno_contact_device;

// Each row holds a parameter name, an optional channel check and the writer. The short writers use
// the comma operator: they assign first and then return the 0 after the comma.
const eno_set_row<R> rps[] = {
    {"CODE", nullptr, [](R& d, const eno_set_args& a) { return d.code = eno_id_arg(a.text), 0; }},
    {"LONGPRESS_TIME", nullptr, [](R& d, const eno_set_args& a) { return d.longpresstime = eno_tenths(a), 0; }},
    {"INSTANT_LONGPRESS", nullptr, eno_w_bit<R, 8>},
    {"LEARN", nullptr, [](R& d, const eno_set_args& a) { return eno_learn_on(d, a), 0; }},
    {"INVERT", nullptr, eno_w_bit<R, 3>},
    {"MSG_FOR_POS_A", nullptr, eno_w_bits2<R, 10>},
    {"MSG_FOR_POS_B", nullptr, eno_w_bits2<R, 12>},
    {"MSG_FOR_POS_C", nullptr, eno_w_bits2<R, 14>},
    {"CMD_EXEC_FALSE", eno_ch_in<1, ENO_KEYS>,
     [](R& d, const eno_set_args& a) { return eno_copy_text(&d, d.cmd_exec_false[a.channel - 1], a.text), 0; }},
    {"CMD_EXEC_TRUE", eno_ch_in<1, ENO_KEYS>,
     [](R& d, const eno_set_args& a) { return eno_copy_text(&d, d.cmd_exec_true[a.channel - 1], a.text), 0; }},
    {"INHIBIT", nullptr, eno_w_bit<R, 6>},
    {"RESET", nullptr,
     [](R& d, const eno_set_args& a) {
       // Only a true value clears the state, but the STATE event goes out either way.
       if (a.on) d.state = 0;
       eno_event(&d, a.channel, "STATE");
       eno_send();
       return 1;
     }},
    {"DB0", eno_ch_device, [](R& d, const eno_set_args& a) { return d.db0 = hex2byte(a.text), 0; }},
};

const eno_set_row<C> contact[] = {
    {"CODE", nullptr,
     [](C& d, const eno_set_args& a) {
       // lastts starts at the present time for a new code, whereas LEARN below puts it to 0.
       if (eno_new_code(d, a)) d.lastts = eno_now();
       return 0;
     }},
    {"CYCLIC_INFO_MSG", nullptr, [](C& d, const eno_set_args& a) { return eno_cyclic(&d, d.flags, 1, a.on), 1; }},
    {"LEARN", nullptr,
     [](C& d, const eno_set_args& a) {
       if (eno_learn_on(d, a)) d.lastts = 0;
       return 0;
     }},
};

}  // namespace

// Only ENO_33 is tested; every other kind is cast to the contact device without a check. The
// caller must therefore pass nothing but the RPS and contact kinds, or the writers would work on
// the wrong type.
int eno_set_keys(enocean_device* d, const eno_set_args& a) {
  if (d->kind == ENO_33) return eno_set_walk(rps, *static_cast<R*>(d), a);
  return eno_set_walk(contact, *static_cast<C*>(d), a);
}
