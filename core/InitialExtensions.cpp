/*
 * Each list is built on its first call as a function-local static and returned by reference, so
 * every caller reads the same object. The entries are kept exactly as written, duplicates
 * included.
 */
#include "core/InitialExtensions.h"

namespace velmora {

const TStringList& InitialIncludeExtensions()
{
    static const TStringList list = {
        "BMP", "GIF", "DIB", "JPG", "JPEG", "JPE", "JP2", "JPC", "J2K", "PCX", "PNG",
        "TGA", "TIFF", "TIFF", "AVI", "MPEG", "MPG", "MPE", "MOV", "RM", "RAM", "ASF",
        "ASX", "WM", "WMX", "WMP", "M1V", "MP2V", "MPV2", "IVF", "WVX", "WAV", "DAT",
        "WMV", "M3U", "MP3", "ZIP", "RAR", "DOC", "PDF", "EML", "TXT"};
    return list;
}

const TStringList& InitialExcludeExtensions()
{
    static const TStringList list = {"VBS", "VB",  "JS",    "COM", "BAT", "PIF", "BIN",
                                     "DLL", "EXE", "SCR",   "HTM", "HTML", "SHTML", "PHP",
                                     "ASP", "ASPX", "PL",   "CGI", "EML", "CFM"};
    return list;
}

} // namespace velmora
