#include "app/settings/Acknowledgements.h"

namespace tovik::settings {

const std::vector<Acknowledgement>& Acknowledgement::all() {
  static const std::vector<Acknowledgement> rows = {
      {"Whisper", "© 2022 OpenAI", "MIT", {}},
      {"Qt 6", "© 2024 The Qt Company Ltd. and other contributors", "LGPL 3.0", {"libQt6"}},
      {"ICU", "© 2016 and later Unicode, Inc. and others", "Unicode", {"libicu"}},
      {"oneDNN", "© 2016-2024 Intel Corporation", "Apache 2.0", {"libdnnl"}},
      {"KissFFT", "© 2003-2010 Mark Borgerding", "BSD 3-Clause", {"libkissfft"}},
      {"libsoxr", "© 2007-2018 robs@users.sourceforge.net", "LGPL 2.1", {"libsoxr"}},
      {"libcurl", "© 1996-2024 Daniel Stenberg and many contributors", "curl", {"libcurl"}},
      {"OpenSSL", "© 1998-2024 The OpenSSL Project Authors", "Apache 2.0", {"libssl", "libcrypto"}},
      {"zlib", "© 1995-2024 Jean-loup Gailly and Mark Adler", "zlib", {"libz.so"}},
      {"Hunspell", "© 2002-2022 Németh László and others", "LGPL 2.1", {"libhunspell"}},
      {"PulseAudio", "© 2004-2024 Lennart Poettering, Pierre Ossman and others", "LGPL 2.1", {"libpulse"}},
      {"ALSA library", "© 1998-2024 Jaroslav Kysela, Abramo Bagnara, Takashi Iwai and others", "LGPL 2.1",
       {"libasound"}},
      {"libcanberra", "© 2008-2012 Lennart Poettering", "LGPL 2.1", {"libcanberra"}},
      {"libzip", "© 1999-2024 Dieter Baron and Thomas Klausner", "BSD 3-Clause", {"libzip"}},
      {"X Window System libraries", "© 1985-2024 The X.Org Foundation and others", "MIT",
       {"libX11", "libXi.so", "libXtst", "libXfixes", "libXext", "libxcb", "libXau", "libXdmcp"}},
      {"xkbcommon", "© 2009-2012 Daniel Stone, Ran Benita and others", "MIT", {"libxkbcommon"}},
      {"libglvnd", "© 2013-2017 NVIDIA Corporation", "MIT", {"libGLX.so", "libOpenGL.so", "libGL.so", "libGLdispatch"}},
      {"AT-SPI", "© 2001-2024 Sun Microsystems, Novell, the GNOME Project and others", "LGPL 2.1", {"libatspi"}},
      {"GLib", "© 1995-2024 the GLib authors", "LGPL 2.1", {"libglib", "libgobject", "libgio", "libgmodule"}},
      {"D-Bus", "© 2002-2024 Red Hat, Inc. and others", "AFL 2.1", {"libdbus"}},
      {"OpenCL ICD Loader", "© 2012-2021 Brice Videau, Vincent Danjean", "BSD 2-Clause", {"libOpenCL"}},
      {"JSON for Modern C++", "© 2013-2022 Niels Lohmann", "MIT", {}},
      {"Inter", "© 2016 The Inter Project Authors", "OFL 1.1", {}},
      {"DejaVu fonts", "© 2003 Bitstream, Inc.; DejaVu changes are in the public domain", "Bitstream Vera", {}},
      {"GCC runtime libraries", "© 1987-2024 Free Software Foundation, Inc.", "GPL 3.0 + exception",
       {"libstdc++", "libgcc_s", "libgomp"}},
      {"GNU C Library", "© 1991-2024 Free Software Foundation, Inc.", "LGPL 2.1",
       {"libc.so", "libm.so", "libpthread", "libdl.so", "librt.so", "ld-linux"}},
  };
  return rows;
}

const Acknowledgement* Acknowledgement::supplying(std::string_view soname) {
  for (const Acknowledgement& row : all()) {
    for (const std::string& start : row.libraries) {
      if (soname.substr(0, start.size()) == start) return &row;
    }
  }
  return nullptr;
}

namespace LicenseParagraphs {

const std::string& mit() {
  static const std::string text =
      "MIT License. Permission is hereby granted, free of charge, to any person obtaining a copy of this software "
      "and associated documentation files (the \"Software\"), to deal in the Software without restriction, including "
      "without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies "
      "of the Software, and to permit persons to whom the Software is furnished to do so, subject to the following "
      "conditions: The above copyright notice and this permission notice shall be included in all copies or "
      "substantial portions of the Software. THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, "
      "EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR "
      "PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, "
      "DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN "
      "CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.";
  return text;
}

const std::vector<std::string>& others() {
  static const std::vector<std::string> paragraphs = {
      "Apache License 2.0 (oneDNN, OpenSSL): Licensed under the Apache License, Version 2.0 (the \"License\"); you "
      "may not use this file except in compliance with the License. You may obtain a copy of the License at "
      "http://www.apache.org/licenses/LICENSE-2.0. Unless required by applicable law or agreed to in writing, "
      "software distributed under the License is distributed on an \"AS IS\" BASIS, WITHOUT WARRANTIES OR "
      "CONDITIONS OF ANY KIND, either express or implied. See the License for the specific language governing "
      "permissions and limitations under the License.",
      "BSD 3-Clause License (KissFFT, libzip): Redistribution and use in source and binary forms, with or without "
      "modification, are permitted provided that the following conditions are met: 1. Redistributions of source "
      "code must retain the above copyright notice, this list of conditions and the following disclaimer. "
      "2. Redistributions in binary form must reproduce the above copyright notice, this list of conditions and the "
      "following disclaimer in the documentation and/or other materials provided with the distribution. 3. Neither "
      "the name of the copyright holder nor the names of its contributors may be used to endorse or promote "
      "products derived from this software without specific prior written permission. THIS SOFTWARE IS PROVIDED BY "
      "THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\" AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT "
      "LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN "
      "NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, "
      "EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR "
      "SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF "
      "LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY "
      "WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.",
      "BSD 2-Clause License (OpenCL ICD Loader): Redistribution and use in source and binary forms, with or without "
      "modification, are permitted provided that the following conditions are met: 1. Redistributions of source "
      "code must retain the above copyright notice, this list of conditions and the following disclaimer. "
      "2. Redistributions in binary form must reproduce the above copyright notice, this list of conditions and the "
      "following disclaimer in the documentation and/or other materials provided with the distribution. THIS "
      "SOFTWARE IS PROVIDED BY THE REGENTS AND CONTRIBUTORS \"AS IS\" AND ANY EXPRESS OR IMPLIED WARRANTIES, "
      "INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE "
      "ARE DISCLAIMED. IN NO EVENT SHALL THE REGENTS OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, "
      "SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS "
      "OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF "
      "LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY "
      "WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.",
      "zlib License (zlib): This software is provided 'as-is', without any express or implied warranty. In no event "
      "will the authors be held liable for any damages arising from the use of this software. Permission is "
      "granted to anyone to use this software for any purpose, including commercial applications, and to alter it "
      "and redistribute it freely, subject to the following restrictions: 1. The origin of this software must not "
      "be misrepresented; you must not claim that you wrote the original software. If you use this software in a "
      "product, an acknowledgment in the product documentation would be appreciated but is not required. "
      "2. Altered source versions must be plainly marked as such, and must not be misrepresented as being the "
      "original software. 3. This notice may not be removed or altered from any source distribution.",
      "curl License (libcurl): Permission to use, copy, modify, and distribute this software for any purpose with "
      "or without fee is hereby granted, provided that the above copyright notice and this permission notice "
      "appear in all copies. THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
      "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND "
      "NONINFRINGEMENT OF THIRD PARTY RIGHTS. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY "
      "CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF "
      "OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.",
      "GNU Lesser General Public License 2.1 (libsoxr, Hunspell, PulseAudio, ALSA library, libcanberra, AT-SPI, "
      "GLib, GNU C Library): These libraries are free software; you can redistribute them and/or modify them under "
      "the terms of the GNU Lesser General Public License as published by the Free Software Foundation; either "
      "version 2.1 of the License, or (at your option) any later version. They are distributed in the hope that "
      "they will be useful, but WITHOUT ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or "
      "FITNESS FOR A PARTICULAR PURPOSE. See the GNU Lesser General Public License for more details: "
      "https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html. Tovik uses them as shared libraries of the system, "
      "which you may replace with versions of your own.",
      "GNU Lesser General Public License 3.0 (Qt 6): Qt is free software; you can redistribute it and/or modify it "
      "under the terms of the GNU Lesser General Public License version 3 as published by the Free Software "
      "Foundation. It is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the "
      "implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See "
      "https://www.gnu.org/licenses/lgpl-3.0.html. Tovik uses Qt as shared libraries of the system, which you may "
      "replace with versions of your own.",
      "GNU General Public License 3.0 with the GCC Runtime Library Exception (GCC runtime libraries): the runtime "
      "libraries of GCC are free software under the GPL version 3 with the GCC Runtime Library Exception, version "
      "3.1, which permits programs compiled with GCC to use them under terms of their own choice. See "
      "https://www.gnu.org/licenses/gcc-exception-3.1.html.",
      "Unicode License (ICU): Permission is hereby granted, free of charge, to any person obtaining a copy of data "
      "files and any associated documentation and software to deal in them without restriction, provided that this "
      "copyright and permission notice appear with all copies. THE DATA FILES AND SOFTWARE ARE PROVIDED \"AS IS\", "
      "WITHOUT WARRANTY OF ANY KIND. See https://www.unicode.org/license.txt.",
      "Academic Free License 2.1 (D-Bus): D-Bus is licensed to you under your choice of the Academic Free License "
      "version 2.1 or the GNU General Public License version 2 or later. See "
      "https://opensource.org/license/afl-2-1 and https://www.gnu.org/licenses/old-licenses/gpl-2.0.html.",
      "SIL Open Font License 1.1 (Inter): This Font Software is licensed under the SIL Open Font License, Version "
      "1.1. The fonts may be used, studied, modified and redistributed freely, also bundled with software, as long "
      "as they are not sold by themselves. See https://openfontlicense.org.",
      "Bitstream Vera License (DejaVu fonts): Permission is hereby granted, free of charge, to any person obtaining "
      "a copy of the fonts accompanying this license to use, copy, merge, publish, distribute and/or sell copies of "
      "the Font Software, subject to the conditions of the Bitstream Vera license; the DejaVu changes are in the "
      "public domain. THE FONT SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND.",
  };
  return paragraphs;
}

}  // namespace LicenseParagraphs

}  // namespace tovik::settings
