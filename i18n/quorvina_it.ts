<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it" sourcelanguage="en">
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
        <source>The symbols are drawn with the Material Icons font (MaterialIcons-Regular.ttf, version 6.7.0), Copyright Google LLC, licensed under the Apache License, Version 2.0. You may obtain a copy of the License at [apache.org/licenses/LICENSE-2.0](https://www.apache.org/licenses/LICENSE-2.0).</source>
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
        <source>The crown symbol is drawn with the Material Design Icons font (materialdesignicons-webfont.ttf, version 1.6.50), Copyright (c) 2014 Austin Andrews ([materialdesignicons.com](http://materialdesignicons.com/)), with Reserved Font Name Material Design Icons, and Copyright (c) 2014 Google. The font is licensed under the SIL Open Font License, Version 1.1 ([openfontlicense.org](https://openfontlicense.org/)); the icons in it are licensed under the Creative Commons Attribution 4.0 International License ([creativecommons.org/licenses/by/4.0](https://creativecommons.org/licenses/by/4.0/)). The font is bundled unmodified, as packaged by Debian in fonts-materialdesignicons-webfont.</source>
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
    <name>DirectMessagesPlaceholder</name>
    <message>
        <source>Direct Messages</source>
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
    <name>GroupsPlaceholder</name>
    <message>
        <source>Groups</source>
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
    <name>SettingsPlaceholder</name>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log Out</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quorvina::AuthViewModel</name>
    <message>
        <source>Google sign-in failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication failed: </source>
        <translation type="unfinished"></translation>
    </message>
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
    <name>quorvina::InviteLinkRouter</name>
    <message>
        <source>Failed to add friend: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to join group: </source>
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
</TS>
