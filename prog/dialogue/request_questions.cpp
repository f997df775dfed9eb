// request_questions.cpp - the conversions and checks of the request's answers,
// shared by the dialogue and the options.
#include "dialogue/request_questions.h"

#include "record/tlm_record.h"

namespace prog::questions {

namespace {

unsigned char low8(int v) { return static_cast<unsigned char>(v & 0xFF); }
unsigned char high8(int v) { return static_cast<unsigned char>((v >> 8) & 0xFF); }

} // namespace

std::optional<Service> service_of(const DialogueSettings &settings, char first)
{
    switch (first == '\n' ? '1' : first) {
    case '0': return Service{'0', rec::CPN_PACKET, 2, ALL_FIELDS, ALL_FIELDS, false, "two packets"};
    case '1':
        // The older dialogue asks the whole selector; the current one asks a
        // VCID mask and does not use it.
        if (settings.full_packet_selector)
            return Service{'1', rec::CPN_PACKET, 1, ALL_FIELDS, NO_FIELDS, false, "packet"};
        return Service{'1', rec::CPN_PACKET, 1, NO_FIELDS, NO_FIELDS, true, "packet"};
    case '2': return Service{'2', rec::CPN_VC, 1, VCID_FIELDS, NO_FIELDS, false, "virtual channel"};
    case '3': return Service{'3', rec::CPN_FRAME, 1, VCID_FIELDS, NO_FIELDS, false, "transfer frame"};
    default: return std::nullopt;
    }
}

std::optional<int> band_code(const DialogueSettings &settings, char first)
{
    switch (first) {
    case '\n': return settings.band_s_default ? BAND_S : BAND_ALL;
    case '1': return BAND_S;
    case '2': return BAND_X;
    case '3':
        if (settings.band_s_default)
            return std::nullopt;
        return BAND_ALL;
    default: return std::nullopt;
    }
}

void store(CPN_DATA &sel, Field field, int value)
{
    switch (field) {
    case Field::apid:
        sel.pc_id[2] = high8(value);
        sel.pc_id[3] = low8(value);
        break;
    case Field::apid_mask:
        sel.pc_id[0] = high8(value);
        sel.pc_id[1] = low8(value);
        break;
    case Field::vcid: sel.vc_ch[1] = low8(value); break;
    case Field::vcid_mask: sel.vc_ch[0] = low8(value); break;
    }
}

} // namespace prog::questions
