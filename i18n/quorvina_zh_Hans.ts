<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hans" sourcelanguage="en">
<context>
    <name>AdminDashboardView</name>
    <message>
        <source>Developer Dashboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search username or UID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Registered Users (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UID: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ban 1D</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ban 7D</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom Ban</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unban</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset Profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom Ban Duration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the number of days to ban this user.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm Ban</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter days (e.g. 30)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ban Not Recorded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ApiHelpView</name>
    <message>
        <source>API Guide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>How to get an API Key?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>🍎 Apple Intelligence</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Requires supported device, no API Key needed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>🤖 Google Gemini</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create in Google AI Studio.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>💬 OpenAI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create in OpenAI Platform.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContactView</name>
    <message>
        <source>Contact</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect with us</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quorvina Group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Website</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Community Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Social</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source Code</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CopyMenuLabel</name>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CopyrightView</name>
    <message>
        <source># Quorvina</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>## MIT License</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copyright (c) 2026 The Quorvina developers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated documentation files (the &quot;Software&quot;), to deal in the Software without restriction, including without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do so, subject to the following conditions:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The above copyright notice and this permission notice shall be included in all copies or substantial portions of the Software.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>THE SOFTWARE IS PROVIDED &quot;AS IS&quot;, WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source># Third-party notices</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>## Bundled with the application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>### Material Icons</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unless required by applicable law or agreed to in writing, software distributed under the License is distributed on an &quot;AS IS&quot; BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. See the License for the specific language governing permissions and limitations under the License.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>### Qt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The application is built with the Qt framework, Copyright (C) The Qt Company Ltd. and other contributors, used under the GNU Lesser General Public License, version 3. Its source code is available at [download.qt.io](https://download.qt.io/).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>### gRPC, Protocol Buffers and SQLite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection to the server uses gRPC (Apache License, Version 2.0) and Protocol Buffers (BSD 3-Clause License), Copyright Google LLC and their authors; the embedded server stores its data with SQLite, which is in the public domain.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>## Used from the system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Emoji and Chinese, Japanese and Korean text are drawn with the system&apos;s Noto Color Emoji and Noto Sans CJK fonts, which are not bundled; they are licensed under the SIL Open Font License, Version 1.1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>### Material Design Icons</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The symbols are drawn with the Material Icons font (MaterialIcons-Regular.ttf, version 6.7.0), Copyright Google LLC, licensed under the Apache License, Version 2.0. You may obtain a copy of the License at [apache.org/licenses/LICENSE-2.0](https://www.apache.org/licenses/LICENSE-2.0); its text is also given under Licence texts below.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The crown symbol is drawn with the Material Design Icons font (materialdesignicons-webfont.ttf, version 1.6.50), Copyright (c) 2014 Austin Andrews ([materialdesignicons.com](http://materialdesignicons.com/)), with Reserved Font Name Material Design Icons, and Copyright (c) 2014 Google. The font is licensed under the SIL Open Font License, Version 1.1 ([openfontlicense.org](https://openfontlicense.org/)), whose text is given under Licence texts below; the icons in it are licensed under the Creative Commons Attribution 4.0 International License ([creativecommons.org/licenses/by/4.0](https://creativecommons.org/licenses/by/4.0/)). The font is bundled unmodified, as packaged by Debian in fonts-materialdesignicons-webfont.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source># Licence texts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>### Apache License, Version 2.0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apache License</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version 2.0, January 2004</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>http://www.apache.org/licenses/</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1. Definitions.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;License&quot; shall mean the terms and conditions for use, reproduction, and distribution as defined by Sections 1 through 9 of this document.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Licensor&quot; shall mean the copyright owner or entity authorized by the copyright owner that is granting the License.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Legal Entity&quot; shall mean the union of the acting entity and all other entities that control, are controlled by, or are under common control with that entity. For the purposes of this definition, &quot;control&quot; means (i) the power, direct or indirect, to cause the direction or management of such entity, whether by contract or otherwise, or (ii) ownership of fifty percent (50%) or more of the outstanding shares, or (iii) beneficial ownership of such entity.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;You&quot; (or &quot;Your&quot;) shall mean an individual or Legal Entity exercising permissions granted by this License.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Source&quot; form shall mean the preferred form for making modifications, including but not limited to software source code, documentation source, and configuration files.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Object&quot; form shall mean any form resulting from mechanical transformation or translation of a Source form, including but not limited to compiled object code, generated documentation, and conversions to other media types.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Work&quot; shall mean the work of authorship, whether in Source or Object form, made available under the License, as indicated by a copyright notice that is included in or attached to the work (an example is provided in the Appendix below).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Derivative Works&quot; shall mean any work, whether in Source or Object form, that is based on (or derived from) the Work and for which the editorial revisions, annotations, elaborations, or other modifications represent, as a whole, an original work of authorship. For the purposes of this License, Derivative Works shall not include works that remain separable from, or merely link (or bind by name) to the interfaces of, the Work and Derivative Works thereof.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Contribution&quot; shall mean any work of authorship, including the original version of the Work and any modifications or additions to that Work or Derivative Works thereof, that is intentionally submitted to Licensor for inclusion in the Work by the copyright owner or by an individual or Legal Entity authorized to submit on behalf of the copyright owner. For the purposes of this definition, &quot;submitted&quot; means any form of electronic, verbal, or written communication sent to the Licensor or its representatives, including but not limited to communication on electronic mailing lists, source code control systems, and issue tracking systems that are managed by, or on behalf of, the Licensor for the purpose of discussing and improving the Work, but excluding communication that is conspicuously marked or otherwise designated in writing by the copyright owner as &quot;Not a Contribution.&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Contributor&quot; shall mean Licensor and any individual or Legal Entity on behalf of whom a Contribution has been received by Licensor and subsequently incorporated within the Work.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2. Grant of Copyright License. Subject to the terms and conditions of this License, each Contributor hereby grants to You a perpetual, worldwide, non-exclusive, no-charge, royalty-free, irrevocable copyright license to reproduce, prepare Derivative Works of, publicly display, publicly perform, sublicense, and distribute the Work and such Derivative Works in Source or Object form.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3. Grant of Patent License. Subject to the terms and conditions of this License, each Contributor hereby grants to You a perpetual, worldwide, non-exclusive, no-charge, royalty-free, irrevocable (except as stated in this section) patent license to make, have made, use, offer to sell, sell, import, and otherwise transfer the Work, where such license applies only to those patent claims licensable by such Contributor that are necessarily infringed by their Contribution(s) alone or by combination of their Contribution(s) with the Work to which such Contribution(s) was submitted. If You institute patent litigation against any entity (including a cross-claim or counterclaim in a lawsuit) alleging that the Work or a Contribution incorporated within the Work constitutes direct or contributory patent infringement, then any patent licenses granted to You under this License for that Work shall terminate as of the date such litigation is filed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4. Redistribution. You may reproduce and distribute copies of the Work or Derivative Works thereof in any medium, with or without modifications, and in Source or Object form, provided that You meet the following conditions:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(a) You must give any other recipients of the Work or Derivative Works a copy of this License; and</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(b) You must cause any modified files to carry prominent notices stating that You changed the files; and</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(c) You must retain, in the Source form of any Derivative Works that You distribute, all copyright, patent, trademark, and attribution notices from the Source form of the Work, excluding those notices that do not pertain to any part of the Derivative Works; and</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(d) If the Work includes a &quot;NOTICE&quot; text file as part of its distribution, then any Derivative Works that You distribute must include a readable copy of the attribution notices contained within such NOTICE file, excluding those notices that do not pertain to any part of the Derivative Works, in at least one of the following places: within a NOTICE text file distributed as part of the Derivative Works; within the Source form or documentation, if provided along with the Derivative Works; or, within a display generated by the Derivative Works, if and wherever such third-party notices normally appear. The contents of the NOTICE file are for informational purposes only and do not modify the License. You may add Your own attribution notices within Derivative Works that You distribute, alongside or as an addendum to the NOTICE text from the Work, provided that such additional attribution notices cannot be construed as modifying the License.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You may add Your own copyright statement to Your modifications and may provide additional or different license terms and conditions for use, reproduction, or distribution of Your modifications, or for any such Derivative Works as a whole, provided Your use, reproduction, and distribution of the Work otherwise complies with the conditions stated in this License.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>5. Submission of Contributions. Unless You explicitly state otherwise, any Contribution intentionally submitted for inclusion in the Work by You to the Licensor shall be under the terms and conditions of this License, without any additional terms or conditions. Notwithstanding the above, nothing herein shall supersede or modify the terms of any separate license agreement you may have executed with Licensor regarding such Contributions.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>6. Trademarks. This License does not grant permission to use the trade names, trademarks, service marks, or product names of the Licensor, except as required for reasonable and customary use in describing the origin of the Work and reproducing the content of the NOTICE file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>7. Disclaimer of Warranty. Unless required by applicable law or agreed to in writing, Licensor provides the Work (and each Contributor provides its Contributions) on an &quot;AS IS&quot; BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied, including, without limitation, any warranties or conditions of TITLE, NON-INFRINGEMENT, MERCHANTABILITY, or FITNESS FOR A PARTICULAR PURPOSE. You are solely responsible for determining the appropriateness of using or redistributing the Work and assume any risks associated with Your exercise of permissions under this License.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>8. Limitation of Liability. In no event and under no legal theory, whether in tort (including negligence), contract, or otherwise, unless required by applicable law (such as deliberate and grossly negligent acts) or agreed to in writing, shall any Contributor be liable to You for damages, including any direct, indirect, special, incidental, or consequential damages of any character arising as a result of this License or out of the use or inability to use the Work (including but not limited to damages for loss of goodwill, work stoppage, computer failure or malfunction, or any and all other commercial damages or losses), even if such Contributor has been advised of the possibility of such damages.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>9. Accepting Warranty or Additional Liability. While redistributing the Work or Derivative Works thereof, You may choose to offer, and charge a fee for, acceptance of support, warranty, indemnity, or other liability obligations and/or rights consistent with this License. However, in accepting such obligations, You may act only on Your own behalf and on Your sole responsibility, not on behalf of any other Contributor, and only if You agree to indemnify, defend, and hold each Contributor harmless for any liability incurred by, or claims asserted against, such Contributor by reason of your accepting any such warranty or additional liability.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>END OF TERMS AND CONDITIONS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>### SIL Open Font License, Version 1.1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PREAMBLE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The goals of the Open Font License (OFL) are to stimulate worldwide development of collaborative font projects, to support the font creation efforts of academic and linguistic communities, and to provide a free and open framework in which fonts may be shared and improved in partnership with others.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The OFL allows the licensed fonts to be used, studied, modified and redistributed freely as long as they are not sold by themselves. The fonts, including any derivative works, can be bundled, embedded, redistributed and/or sold with any software provided that any reserved names are not used by derivative works. The fonts and derivatives, however, cannot be released under any other type of license. The requirement for fonts to remain under this license does not apply to any document created using the fonts or their derivatives.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DEFINITIONS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Font Software&quot; refers to the set of files released by the Copyright Holder(s) under this license and clearly marked as such. This may include source files, build scripts and documentation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Reserved Font Name&quot; refers to any names specified as such after the copyright statement(s).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Original Version&quot; refers to the collection of Font Software components as distributed by the Copyright Holder(s).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Modified Version&quot; refers to any derivative made by adding to, deleting, or substituting -- in part or in whole -- any of the components of the Original Version, by changing formats or by porting the Font Software to a new environment.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;Author&quot; refers to any designer, engineer, programmer, technical writer or other person who contributed to the Font Software.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PERMISSION &amp; CONDITIONS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Permission is hereby granted, free of charge, to any person obtaining a copy of the Font Software, to use, study, copy, merge, embed, modify, redistribute, and sell modified and unmodified copies of the Font Software, subject to the following conditions:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1) Neither the Font Software nor any of its individual components, in Original or Modified Versions, may be sold by itself.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2) Original or Modified Versions of the Font Software may be bundled, redistributed and/or sold with any software, provided that each copy contains the above copyright notice and this license. These can be included either as stand-alone text files, human-readable headers or in the appropriate machine-readable metadata fields within text or binary files as long as those fields can be easily viewed by the user.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3) No Modified Version of the Font Software may use the Reserved Font Name(s) unless explicit written permission is granted by the corresponding Copyright Holder. This restriction only applies to the primary font name as presented to the users.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4) The name(s) of the Copyright Holder(s) or the Author(s) of the Font Software shall not be used to promote, endorse or advertise any Modified Version, except to acknowledge the contribution(s) of the Copyright Holder(s) and the Author(s) or with their explicit written permission.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>5) The Font Software, modified or unmodified, in part or in whole, must be distributed entirely under this license, and must not be distributed under any other license. The requirement for fonts to remain under this license does not apply to any document created using the Font Software.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TERMINATION</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This license becomes null and void if any of the above conditions are not met.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DISCLAIMER</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>THE FONT SOFTWARE IS PROVIDED &quot;AS IS&quot;, WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO ANY WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT OF COPYRIGHT, PATENT, TRADEMARK, OR OTHER RIGHT. IN NO EVENT SHALL THE COPYRIGHT HOLDER BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, INCLUDING ANY GENERAL, SPECIAL, INDIRECT, INCIDENTAL, OR CONSEQUENTIAL DAMAGES, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF THE USE OR INABILITY TO USE THE FONT SOFTWARE OR FROM OTHER DEALINGS IN THE FONT SOFTWARE.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeleteMenuLabel</name>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DirectMessagesView</name>
    <message>
        <source>Direct Messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chats</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Friends</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No recent messages.
Start a chat with your friends!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Friend Requests</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>My Friends</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have no friends yet.
Tap the + icon to add someone!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tap to chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DoneCancelButton</name>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GoogleSignInButton</name>
    <message>
        <source>Sign in with Google</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GroupChatView</name>
    <message>
        <source>Enter message...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alert</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI Group Summary</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GroupInvitationAlert</name>
    <message>
        <source>Group Invitation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you want to join the group &apos;%1&apos;?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GroupMessageBubble</name>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GroupSettingsView</name>
    <message>
        <source>Delete Group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leave Group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moderator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Member</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a Photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Group Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QR Code &amp; Link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Role Management</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manage Roles &amp; Permissions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Members (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure? This action cannot be undone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alert</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GroupsListView</name>
    <message>
        <source>Groups</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create New Group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join via Link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan QR Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have no groups yet.
Tap the + icon to create or scan a QR code to join!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Members</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Group Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join Group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste Invite Link or ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notification</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>❌ Invalid Link or Group does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>✅ Successfully joined the group!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ImageCropperView</name>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move and Scale</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoadingView</name>
    <message>
        <source>Loading Quorvina...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoginView</name>
    <message>
        <source>Welcome to Quorvina</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>Quorvina</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainTabBar</name>
    <message>
        <source>Direct Messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Groups</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NavigationBar</name>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NotificationAlert</name>
    <message>
        <source>Notification</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please log in first!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You cannot add yourself!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>✅ Friend added successfully! You can start chatting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>✅ Successfully joined the group!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OnboardingIdentityPage</name>
    <message>
        <source>Choose a Photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Welcome to Quorvina!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>First, let&apos;s set up your identity.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unique Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pronouns</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Short Bio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OnboardingStylePage</name>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cyberpunk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Neon Cyan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Crown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Matrix</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fire</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Your Style</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stand out in group chats.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decoration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Chatting!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PrivateChatView</name>
    <message>
        <source>Enter message...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI Smart Summary</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QRCodeView</name>
    <message>
        <source>邀請碼</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>群組邀請碼</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>掃描 QR Code 或分享以下連結</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>分享邀請連結</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已複製連結</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RoleEditView</name>
    <message>
        <source>Edit Role</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This role has been deleted. Changes are no longer saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Role Details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Role Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Permissions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Changes are saved immediately.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can Invite Users</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can Edit Group Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can Manage Roles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can Delete Messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can Pin Messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can Kick Members</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can Mute Members</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RoleListRow</name>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RoleListView</name>
    <message>
        <source>Roles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Owner (Cannot be edited)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>👑 Operator (All Permissions)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Group Roles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create New Role</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Role</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Role Name</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchFriendsView</name>
    <message>
        <source>Pending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This user ID is not valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Friend</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search username...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search and Add Friend</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add by Invitation Link / UID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste link or UID...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan QR Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share Invite Link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cyberpunk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Neon Cyan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Golden Crown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Matrix</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fire Aura</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dark Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Light Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom Gradient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto-All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto-Long</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>🍎 Apple Intelligence</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>🤖 Google Gemini</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>💬 OpenAI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Claude</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unique Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pronouns</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Me</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Me Description</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom Status Placeholder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Profile Changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Profile Decoration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Avatar Decoration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language &amp; Privacy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>App Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Require Approval</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show NSFW Content</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Theme</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Color</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End Color</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI Summarize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>API Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a Photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contact</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copyright</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure? This action cannot be undone. (You may need to log in again if this fails).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Developer Passcode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This area is restricted to developers.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter Developer Passcode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>API Key Guide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What&apos;s New</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Developer Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User Management &amp; Ban</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit Developer Mode</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UserProfileView</name>
    <message>
        <source>Loading Profile...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Me</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Profile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Direct Messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Friends</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pending</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Friend</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MUTUAL GROUPS (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No mutual groups.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WhatsNewView</name>
    <message>
        <source>• v4.1.0: Added Full Friend Search, Swipe-to-Delete &amp; Message Deletion.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>• v3.5.0: Style Update: custom gradients, message timestamps, read receipts and the Auto-Long summary mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>• v3.0.0: Identity Update: real avatar uploads and unique usernames.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>• v2.5.0: Added AI Auto-Long summary mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>• v2.1.0: Gradient backgrounds and switching between light and dark themes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>• v2.0.0: Group admin system (mute, kick, approvals).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>• v1.7.0: Supported CoreImage native QR Code and Deep Link group joins.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>• v1.5.0: Chat bubbles, and copying a message with a long press or a right-click.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>• v1.2.0: Private direct-message chats, and the Friends tab with its friend requests.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>• v1.0.0: Quorvina officially launched!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What&apos;s New</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>v4.0.0 Personal Style</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Richer Profiles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom About Me, dynamic banners, and badges.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Avatar Decoration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ring your avatar in Cyberpunk, Neon Cyan, Matrix or Fire Aura, or crown it in gold.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom Gradients</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set your own app theme gradients globally.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expand</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quorvina::AuthViewModel</name>
    <message>
        <source>New User</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Something went wrong (%1).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quorvina::OnboardingViewModel</name>
    <message>
        <source>Username cannot be empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save your profile: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quorvina::admin::AdminDashboardController</name>
    <message>
        <source>The number of days must lie between -36,500 and 36,500.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quorvina::admin::AdminUserListModel</name>
    <message>
        <source>Banned until %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Active</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quorvina::auth::AuthClient</name>
    <message>
        <source>The server refused without giving a reason (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No ID token to sign in with.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signed out before the sign-in finished.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nobody is signed in.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quorvina::auth::GoogleSignIn</name>
    <message>
        <source>Sign-in is not configured (no OAuth client ID).</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Sign-in timed out: no answer from the browser within %n minute(s).</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Sign-in timed out: no answer from the browser in time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in was cancelled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The identity provider&apos;s address is not usable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The identity provider could not be reached: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The identity provider&apos;s discovery document is unusable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The identity provider&apos;s addresses are not usable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in could not wait for the browser: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No web browser could be opened for signing in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The request was too large.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bad request.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not allowed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This reply does not belong to the sign-in that Quorvina started. Return to Quorvina and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The browser&apos;s reply did not belong to this sign-in (state mismatch).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can close this window and return to Quorvina.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The identity provider refused the sign-in: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The reply carried no authorisation code.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The identity provider&apos;s reply carried no authorisation code.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signed in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The identity provider returned no ID token.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The identity provider&apos;s discovery document names another issuer than the configured one.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quorvina::chat::PrivateChatViewModel</name>
    <message>
        <source>Me</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not enough messages to summarize.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Thinking...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Summarize failed. Check your API Key.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quorvina::groups::GroupChatViewModel</name>
    <message>
        <source>Member</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Me</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quorvina::settings::SettingsViewModel</name>
    <message>
        <source>Image processing failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Profile successfully saved!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
