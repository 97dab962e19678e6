<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>InferenceView</name>
    <message>
        <location filename="../inference_view.cpp" line="68"/>
        <location filename="../inference_view.cpp" line="79"/>
        <source>Failed:</source>
        <translation>失敗:</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="86"/>
        <source>Status:</source>
        <translation>状態:</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="87"/>
        <source>flagged: the numbers below hold, but the flags qualify them; an estimate may lie on a bound or not be identified, and some tests or intervals may be withheld.</source>
        <translation>注意付き: 以下の数値は有効ですが、注意書きの条件が付きます。推定値が境界上にあるか識別できないことがあり、一部の検定や区間は示されないことがあります。</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="89"/>
        <source>ok: an interior maximum, every number present.</source>
        <translation>ok: 内部の最大点で、すべての数値がそろっています。</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="91"/>
        <source>Parameter</source>
        <translation>パラメータ</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="91"/>
        <source>Estimate</source>
        <translation>推定値</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="91"/>
        <source>SE</source>
        <translation>標準誤差</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="91"/>
        <source>Wald 95%</source>
        <translation>Wald 95% 区間</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="91"/>
        <source>Profile 95%</source>
        <translation>プロファイル 95% 区間</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="95"/>
        <source>Estimates</source>
        <translation>推定値</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="97"/>
        <source>Statistic</source>
        <translation>統計量</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="97"/>
        <source>Value</source>
        <translation>値</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="98"/>
        <source>Negative log-likelihood</source>
        <translation>負の対数尤度</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="99"/>
        <source>Parameters</source>
        <translation>パラメータ数</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="107"/>
        <source>Degrees of freedom</source>
        <translation>自由度</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="108"/>
        <source>Trials</source>
        <translation>試行数</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="109"/>
        <source>Empirical area</source>
        <translation>経験的 ROC 曲線下面積</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="110"/>
        <source>Fit</source>
        <translation>当てはまり</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="111"/>
        <source>No p-values:</source>
        <translation>p 値なし:</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="124"/>
        <source>Likelihood-ratio tests</source>
        <translation>尤度比検定</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="125"/>
        <source>Hypothesis</source>
        <translation>仮説</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="125"/>
        <source>df</source>
        <translation>自由度</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="127"/>
        <source>Flags</source>
        <translation>注意</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="129"/>
        <source>The standard errors and intervals are withheld: the fit lies on a boundary.</source>
        <translation>当てはめが境界上にあるため、標準誤差と区間は示していません。</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="130"/>
        <source>No covariance:</source>
        <translation>共分散なし:</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="132"/>
        <source>On a bound (an answer, not a failure; its intervals are one-sided)</source>
        <translation>境界上の推定値 (失敗ではなく解です。区間は片側です)</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="133"/>
        <source>Notes</source>
        <translation>備考</translation>
    </message>
    <message>
        <location filename="../inference_view.cpp" line="134"/>
        <source>Warnings</source>
        <translation>警告</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <location filename="../study_dialogs.cpp" line="23"/>
        <source>Open a Study Table or Data Files</source>
        <translation>研究データ表または度数データファイルを開く</translation>
    </message>
    <message>
        <location filename="../study_dialogs.cpp" line="24"/>
        <source>Study tables (*.csv *.tsv);;Frequency data files (*.txt *.dat);;All files (*)</source>
        <translation>研究データ表 (*.csv *.tsv);;度数データファイル (*.txt *.dat);;すべてのファイル (*)</translation>
    </message>
    <message>
        <location filename="../study_dialogs.cpp" line="34"/>
        <source>Figure Size</source>
        <translation>図の大きさ</translation>
    </message>
    <message>
        <location filename="../study_dialogs.cpp" line="41"/>
        <source> cm</source>
        <translation> cm</translation>
    </message>
    <message>
        <location filename="../study_dialogs.cpp" line="46"/>
        <source>ROC and z-ROC</source>
        <translation>ROC と z-ROC</translation>
    </message>
    <message>
        <location filename="../study_dialogs.cpp" line="47"/>
        <source>ROC only</source>
        <translation>ROC のみ</translation>
    </message>
    <message>
        <location filename="../study_dialogs.cpp" line="48"/>
        <source>z-ROC only</source>
        <translation>z-ROC のみ</translation>
    </message>
    <message>
        <location filename="../study_dialogs.cpp" line="50"/>
        <source>Letter the panels A and B</source>
        <translation>パネルに A、B の文字を付ける</translation>
    </message>
    <message>
        <location filename="../study_dialogs.cpp" line="58"/>
        <source>Width:</source>
        <translation>幅:</translation>
    </message>
    <message>
        <location filename="../study_dialogs.cpp" line="59"/>
        <source>Height:</source>
        <translation>高さ:</translation>
    </message>
    <message>
        <location filename="../study_dialogs.cpp" line="60"/>
        <source>Panels:</source>
        <translation>パネル:</translation>
    </message>
    <message>
        <location filename="../study_dialogs.cpp" line="62"/>
        <source>PNG resolution (dpi):</source>
        <translation>PNG の解像度 (dpi):</translation>
    </message>
    <message>
        <location filename="../study_dialogs.cpp" line="63"/>
        <source>Format:</source>
        <translation>形式:</translation>
    </message>
    <message>
        <location filename="../study_dialogs.cpp" line="86"/>
        <source>Marquelin Study</source>
        <translation>Marquelin Study</translation>
    </message>
</context>
<context>
    <name>marquelin::study::StudyWindow</name>
    <message>
        <location filename="../study_window.cpp" line="70"/>
        <source>uv: unequal variance, d′ and the ratio R of the standard deviations</source>
        <translation>uv: 不等分散、d′ と標準偏差の比 R</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="71"/>
        <source>ev: equal variance, d′ alone (R = 1)</source>
        <translation>ev: 等分散、d′ のみ (R = 1)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="72"/>
        <source>mixture: signal items attended with probability λ</source>
        <translation>mixture: 信号項目に確率 λ で注意が向く混合モデル</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="73"/>
        <source>dpsd: recollection of signal items and equal-variance familiarity</source>
        <translation>dpsd: 信号項目の回想と等分散の親近性</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="74"/>
        <source>dpsd-rn: dual process, noise items recollected as well</source>
        <translation>dpsd-rn: 二重過程、雑音項目も回想される</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="75"/>
        <source>dpsd-uv: dual process with unequal-variance familiarity</source>
        <translation>dpsd-uv: 不等分散の親近性をもつ二重過程</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="105"/>
        <source>Marquelin Study</source>
        <translation>Marquelin Study</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="133"/>
        <location filename="../study_window.cpp" line="431"/>
        <source>Select a row to see its figure.</source>
        <translation>行を選ぶとその図を表示します。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="154"/>
        <location filename="../study_window.cpp" line="274"/>
        <source>Fits</source>
        <translation>当てはめ結果</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="157"/>
        <location filename="../study_window.cpp" line="274"/>
        <source>Comparisons</source>
        <translation>条件の比較</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="158"/>
        <location filename="../study_window.cpp" line="274"/>
        <location filename="../study_window.cpp" line="521"/>
        <source>Group Model</source>
        <translation>グループモデル</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="164"/>
        <source>%v of %m</source>
        <translation>%v / %m</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="166"/>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="178"/>
        <source>Comparing the conditions...</source>
        <translation>条件を比較しています...</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="179"/>
        <source>Fitting the group model...</source>
        <translation>グループモデルを当てはめています...</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="192"/>
        <source>The fit was cancelled; nothing was kept.</source>
        <translation>当てはめを中止しました。結果は残していません。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="197"/>
        <source>The fit failed.</source>
        <translation>当てはめに失敗しました。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="198"/>
        <location filename="../study_window.cpp" line="418"/>
        <source>Cannot read %1: %2</source>
        <translation>%1 を読み込めません: %2</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="215"/>
        <source>Open a study table or frequency data files (File &gt; Open, or drop them here).</source>
        <translation>研究データ表または度数データファイルを開いてください (ファイル &gt; 開く、またはここへドロップ)。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="221"/>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="222"/>
        <source>&amp;Open...</source>
        <translation>開く(&amp;O)...</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="224"/>
        <source>&amp;Fit</source>
        <translation>当てはめ(&amp;F)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="227"/>
        <source>&amp;Save Summary...</source>
        <translation>要約を保存(&amp;S)...</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="229"/>
        <source>&amp;Export Figure...</source>
        <translation>図を書き出す(&amp;E)...</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="231"/>
        <source>Export Figures of &amp;All Groups...</source>
        <translation>全グループの図を書き出す(&amp;A)...</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="232"/>
        <source>Export &amp;Comparisons...</source>
        <translation>比較を書き出す(&amp;C)...</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="233"/>
        <source>Export &amp;Group Summary...</source>
        <translation>グループ要約を書き出す(&amp;G)...</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="235"/>
        <source>&amp;Quit</source>
        <translation>終了(&amp;Q)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="238"/>
        <source>&amp;Edit</source>
        <translation>編集(&amp;E)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="239"/>
        <source>&amp;Copy Row</source>
        <translation>行をコピー(&amp;C)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="241"/>
        <source>Copy the Command &amp;Line</source>
        <translation>コマンドラインをコピー(&amp;L)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="251"/>
        <source>The marquelin-fit command line is on the clipboard.</source>
        <translation>marquelin-fit のコマンドラインをクリップボードにコピーしました。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="254"/>
        <source>&amp;View</source>
        <translation>表示(&amp;V)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="255"/>
        <source>&amp;All Columns</source>
        <translation>すべての列(&amp;A)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="258"/>
        <source>Only &amp;Flagged or Failed Rows</source>
        <translation>注意付き・失敗の行のみ(&amp;F)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="261"/>
        <source>Only the &amp;Best Model by AIC</source>
        <translation>AIC で最良のモデルのみ(&amp;B)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="280"/>
        <source>&amp;Help</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="281"/>
        <source>Marquelin Study &amp;Help</source>
        <translation>Marquelin Study のヘルプ(&amp;H)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="283"/>
        <source>&amp;About Marquelin Study</source>
        <translation>Marquelin Study について(&amp;A)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="285"/>
        <source>Main</source>
        <translation>メイン</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="297"/>
        <source>Data</source>
        <translation>データ</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="299"/>
        <source>No file is open.</source>
        <translation>ファイルが開かれていません。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="313"/>
        <source>Groups</source>
        <translation>グループ</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="324"/>
        <source>Participant column:</source>
        <translation>参加者の列:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="325"/>
        <source>Condition column:</source>
        <translation>条件の列:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="326"/>
        <source>Other grouping columns:</source>
        <translation>その他のグループ分けの列:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="329"/>
        <source>&amp;Models</source>
        <translation>モデル(&amp;M)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="76"/>
        <source>proper: proper binormal, an ROC that never dips below chance</source>
        <translation>proper: 適正二正規モデル、ROC がチャンス線を下回らない</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="266"/>
        <source>&amp;Sort By</source>
        <translation>並べ替え(&amp;S)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="267"/>
        <source>&amp;Group Order</source>
        <translation>グループの順(&amp;G)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="268"/>
        <source>&amp;Model</source>
        <translation>モデル(&amp;M)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="269"/>
        <source>&amp;Status</source>
        <translation>状態(&amp;S)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="270"/>
        <source>&amp;AIC</source>
        <translation>AIC(&amp;A)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="344"/>
        <source>Remedies and Engine</source>
        <translation>空セルの処置と計算エンジン</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="346"/>
        <source>Merge categories empty in both rows</source>
        <translation>両方の行で空のカテゴリを併合する</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="351"/>
        <source>Added to every cell before fitting, e.g. 0.5; 0 adds nothing.</source>
        <translation>当てはめの前にすべてのセルに加える値 (例 0.5)。0 なら何も加えません。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="354"/>
        <source>Newton, the exact engine where it fails</source>
        <translation>ニュートン法 (失敗時は厳密エンジン)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="355"/>
        <source>The report&apos;s exact engine</source>
        <translation>結果レポートの厳密エンジン</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="357"/>
        <source>Add to every cell:</source>
        <translation>各セルに加える値:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="358"/>
        <source>Engine:</source>
        <translation>エンジン:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="359"/>
        <source>Profile-likelihood intervals (unticked: about twice as fast)</source>
        <translation>プロファイル尤度区間 (外すと約 2 倍の速さ)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="365"/>
        <source>Reading the Table</source>
        <translation>表の読み方</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="370"/>
        <source>from the table</source>
        <translation>表から</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="375"/>
        <source>Each row is one trial</source>
        <translation>1 行を 1 試行とする</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="377"/>
        <source>Rating 1 is the surest &quot;signal&quot;</source>
        <translation>評定 1 が最も確かな「信号」</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="379"/>
        <source>from the header line</source>
        <translation>見出し行から</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="382"/>
        <source>tab</source>
        <translation>タブ</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="389"/>
        <source>Categories:</source>
        <translation>カテゴリ数:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="390"/>
        <source>Stimulus column:</source>
        <translation>刺激の列:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="391"/>
        <source>Rating column:</source>
        <translation>評定の列:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="392"/>
        <source>Count column:</source>
        <translation>度数の列:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="395"/>
        <source>Separator:</source>
        <translation>区切り文字:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="396"/>
        <source>Noise values:</source>
        <translation>雑音の値:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="397"/>
        <source>Signal values:</source>
        <translation>信号の値:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="402"/>
        <source>Fit</source>
        <translation>当てはめ</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="437"/>
        <source>Choose the groups and the models, then Fit.</source>
        <translation>グループとモデルを選び、「当てはめ」を押してください。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="445"/>
        <source>Study table: %1</source>
        <translation>研究データ表: %1</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="448"/>
        <source>long (a count column)</source>
        <translation>縦長形式 (度数の列あり)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="449"/>
        <source>trial-level (one row per trial)</source>
        <translation>試行単位 (1 行 1 試行)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="450"/>
        <source>wide (n1.., s1.., one table per row)</source>
        <translation>横長形式 (n1..、s1..、1 行 1 表)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="454"/>
        <source>Format: %1. Columns: %2</source>
        <translation>形式: %1。列: %2</translation>
    </message>
    <message numerus="yes">
        <location filename="../study_window.cpp" line="464"/>
        <source>%n frequency data file(s)</source>
        <translation>
            <numerusform>度数データファイル %n 個</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="470"/>
        <location filename="../study_window.cpp" line="471"/>
        <source>(none)</source>
        <translation>(なし)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="478"/>
        <location filename="../study_window.cpp" line="479"/>
        <location filename="../study_window.cpp" line="480"/>
        <source>(automatic)</source>
        <translation>(自動)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="488"/>
        <source>Compare the Conditions</source>
        <translation>条件を比較する</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="492"/>
        <source>With a condition column: each group&apos;s conditions fitted as one model, with tests of equality and the differences between two conditions.</source>
        <translation>条件の列を選ぶと、各グループの条件を 1 つのモデルで同時に当てはめ、等しさの検定と 2 条件の差を求めます。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="495"/>
        <source>Criteria</source>
        <translation>基準</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="498"/>
        <source>One noise row (its rows have an empty condition)</source>
        <translation>雑音の行を共通にする (その行の条件は空)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="502"/>
        <source>none, or e.g. R, lambda</source>
        <translation>なし、または例: R, lambda</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="505"/>
        <source>empty</source>
        <translation>空</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="506"/>
        <source>The condition value of the shared noise rows; giving one shares the noise row.</source>
        <translation>共通の雑音の行が条件の列に持つ値。指定すると雑音の行を共通にします。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="509"/>
        <source>each model&apos;s d′ or F, and area</source>
        <translation>各モデルの d′ または F と面積</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="512"/>
        <source>Shared:</source>
        <translation>共通:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="514"/>
        <source>Shared parameters:</source>
        <translation>共通のパラメータ:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="515"/>
        <source>Noise rows&apos; condition:</source>
        <translation>雑音の行の条件:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="516"/>
        <source>Tests of equality:</source>
        <translation>等しさの検定:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="525"/>
        <source>With a participant column: one hierarchical uv or ev model of all participants, their d′, R and criteria varying around the group&apos;s values.</source>
        <translation>参加者の列を選ぶと、全参加者に 1 つの階層 uv または ev モデルを当てはめます。各参加者の d′、R、基準はグループの値のまわりでばらつきます。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="551"/>
        <source>d′ per condition</source>
        <translation>条件ごとの d′</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="554"/>
        <source>With a condition column: a random d′ of its own in each condition instead of one d′ shift for all.</source>
        <translation>条件の列を選ぶと、全条件に共通の 1 つの d′ のずれの代わりに、条件ごとに独自の変量 d′ を置きます。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="533"/>
        <source>R (uv)</source>
        <translation>R (uv)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="535"/>
        <source>criteria</source>
        <translation>基準</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="544"/>
        <source>full (correlated effects)</source>
        <translation>フル (相関のある効果)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="545"/>
        <source>diagonal (independent effects)</source>
        <translation>対角 (独立な効果)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="549"/>
        <source>1 (Laplace&apos;s method)</source>
        <translation>1 (ラプラス法)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="550"/>
        <source>Gauss-Hermite nodes per random effect; 1 is Laplace&apos;s method.</source>
        <translation>変量効果 1 つあたりのガウス・エルミート求積の節点数。1 はラプラス法です。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="551"/>
        <source>Random effects:</source>
        <translation>変量効果:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="552"/>
        <source>Covariance:</source>
        <translation>共分散:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="553"/>
        <source>Quadrature nodes:</source>
        <translation>求積の節点数:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="560"/>
        <location filename="../study_window.cpp" line="650"/>
        <source>Choose a condition column and fit to compare the conditions.</source>
        <translation>条件を比較するには、条件の列を選んで当てはめてください。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="567"/>
        <source>Export Comparisons...</source>
        <translation>比較を書き出す...</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="578"/>
        <location filename="../study_window.cpp" line="683"/>
        <source>Choose a participant column and fit for the group model.</source>
        <translation>グループモデルには、参加者の列を選んで当てはめてください。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="583"/>
        <source>Group estimates and random effects</source>
        <translation>グループの推定値と変量効果</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="584"/>
        <source>Participants&apos; conditional modes</source>
        <translation>参加者の条件付き最頻値</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="585"/>
        <source>Tests</source>
        <translation>検定</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="586"/>
        <source>Fit and convergence</source>
        <translation>当てはまりと収束</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="587"/>
        <source>Everything</source>
        <translation>すべて</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="593"/>
        <source>Export Group Summary...</source>
        <translation>グループ要約を書き出す...</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="596"/>
        <source>Show:</source>
        <translation>表示:</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="646"/>
        <source>The conditions could not be compared: %1</source>
        <translation>条件を比較できませんでした: %1</translation>
    </message>
    <message numerus="yes">
        <location filename="../study_window.cpp" line="656"/>
        <source>%n group(s) compared</source>
        <translation>
            <numerusform>%n グループを比較しました</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="659"/>
        <source>The difference is the second condition&apos;s value minus the first&apos;s.</source>
        <translation>差は 2 番目の条件の値から 1 番目の条件の値を引いたものです。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="679"/>
        <source>The group model could not be fitted: %1</source>
        <translation>グループモデルを当てはめられませんでした: %1</translation>
    </message>
    <message numerus="yes">
        <location filename="../study_window.cpp" line="693"/>
        <source>%n group fit(s)</source>
        <translation>
            <numerusform>グループ当てはめ %n 件</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../study_window.cpp" line="696"/>
        <source>, %n participant(s)</source>
        <translation>
            <numerusform>、参加者 %n 人</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="764"/>
        <source>Add to every cell needs a positive number up to 1e6, not &apos;%1&apos;.</source>
        <translation>各セルに加える値には 1e6 以下の正の数が必要です (&apos;%1&apos; は使えません)。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="770"/>
        <source>Choose at least one model.</source>
        <translation>モデルを 1 つ以上選んでください。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="180"/>
        <location filename="../study_window.cpp" line="803"/>
        <source>Fitting...</source>
        <translation>当てはめ中...</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="775"/>
        <source>&quot;Each row is one trial&quot; and a count column contradict each other: with one trial per row no column counts trials.</source>
        <translation>「1 行を 1 試行とする」と度数の列は両立しません。1 行が 1 試行なら、試行数を数える列はありません。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="782"/>
        <source>The stimulus value &apos;%1&apos; is given for both noise and signal.</source>
        <translation>刺激の値「%1」が雑音と信号の両方に指定されています。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="791"/>
        <source>&apos;%1&apos; is no model parameter (known: %2).</source>
        <translation>「%1」はモデルのパラメータではありません (使えるもの: %2)。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="797"/>
        <source>The group model needs at least one random effect.</source>
        <translation>グループモデルには変量効果が 1 つ以上必要です。</translation>
    </message>
    <message numerus="yes">
        <location filename="../study_window.cpp" line="829"/>
        <source>%n group(s) fitted</source>
        <translation>
            <numerusform>%n グループを当てはめました</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="875"/>
        <location filename="../study_window.cpp" line="903"/>
        <source>No figure: %1</source>
        <translation>図はありません: %1</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="919"/>
        <location filename="../study_window.cpp" line="938"/>
        <source>Cannot write %1: %2</source>
        <translation>%1 に書き込めません: %2</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="926"/>
        <source>Saved the summary to %1.</source>
        <translation>要約を %1 に保存しました。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="941"/>
        <source>Saved the figure to %1.</source>
        <translation>図を %1 に保存しました。</translation>
    </message>
    <message numerus="yes">
        <location filename="../study_window.cpp" line="988"/>
        <source>%n figure(s) could not be written:</source>
        <translation>
            <numerusform>%n 個の図を書き出せませんでした:</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="992"/>
        <source>Saved the figures to %1.</source>
        <translation>図を %1 に保存しました。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1005"/>
        <source>Saved the comparisons to %1.</source>
        <translation>比較を %1 に保存しました。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1009"/>
        <source>Saved the group summary to %1.</source>
        <translation>グループ要約を %1 に保存しました。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1014"/>
        <source>There are no comparisons: choose a condition column and fit first.</source>
        <translation>比較がありません。先に条件の列を選んで当てはめてください。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1017"/>
        <source>Export the Comparisons</source>
        <translation>比較の書き出し</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1024"/>
        <source>There is no group model: choose a participant column and fit first.</source>
        <translation>グループモデルがありません。先に参加者の列を選んで当てはめてください。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1027"/>
        <source>Export the Group Summary</source>
        <translation>グループ要約の書き出し</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1039"/>
        <source>Save the Summary</source>
        <translation>要約の保存</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1018"/>
        <location filename="../study_window.cpp" line="1028"/>
        <location filename="../study_window.cpp" line="1040"/>
        <source>CSV (*.csv);;JSON (*.json)</source>
        <translation>CSV (*.csv);;JSON (*.json)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1046"/>
        <source>Select a row first.</source>
        <translation>先に行を選んでください。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1052"/>
        <source>Export the Figure</source>
        <translation>図の書き出し</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1053"/>
        <source>PDF (*.pdf);;SVG (*.svg);;PNG (*.png)</source>
        <translation>PDF (*.pdf);;SVG (*.svg);;PNG (*.png)</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1061"/>
        <source>Folder for the Figures</source>
        <translation>図の保存先フォルダ</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1072"/>
        <source>About Marquelin Study</source>
        <translation>Marquelin Study について</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1073"/>
        <source>Marquelin Study %1

Fits Gaussian signal-detection rating models to every group of a study by maximum likelihood, and writes the summary and the figures that marquelin-fit writes.</source>
        <translation>Marquelin Study %1

研究のすべてのグループにガウス型信号検出評定モデルを最尤法で当てはめ、marquelin-fit と同じ要約と図を書き出します。</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1081"/>
        <source>Marquelin Study Help</source>
        <translation>Marquelin Study のヘルプ</translation>
    </message>
    <message>
        <location filename="../study_window.cpp" line="1082"/>
        <source>1. Open a study table (CSV: long, trial-level or wide) or frequency data files: File &gt; Open, drop them on the window, or name them on the command line.
2. Choose the participant and condition columns, the models and the remedies.
3. Fit. Rows are coloured by status: yellow flagged, red failed; hover for the flags.
4. Select a row for its figure and inference; File &gt; Save Summary and Export Figure write what marquelin-fit writes.
5. With a condition column the Comparisons tab (Ctrl+2) compares each group&apos;s conditions; with a participant column the Group Model tab (Ctrl+3) shows the hierarchical fit. File &gt; Export Comparisons and Export Group Summary write what marquelin-fit writes.

See also the manual page marquelin-study(1).</source>
        <translation>1. 研究データ表 (CSV: 縦長形式・試行単位・横長形式) または度数データファイルを開きます: ファイル &gt; 開く、ウィンドウへのドロップ、またはコマンドラインでの指定。
2. 参加者と条件の列、モデル、空セルの処置を選びます。
3. 当てはめます。行は状態で色分けされます: 黄は注意付き、赤は失敗。マウスを重ねると注意の内容を表示します。
4. 行を選ぶと図と推測結果を表示します。ファイル &gt; 要約を保存、図を書き出す は marquelin-fit と同じファイルを書き出します。
5. 条件の列を選ぶと「条件の比較」タブ (Ctrl+2) で各グループの条件を比較し、参加者の列を選ぶと「グループモデル」タブ (Ctrl+3) で階層モデルの当てはめを表示します。ファイル &gt; 比較を書き出す、グループ要約を書き出す は marquelin-fit と同じファイルを書き出します。

マニュアルページ marquelin-study(1) も参照してください。</translation>
    </message>
    <message numerus="yes">
        <location filename="../study_window.cpp" line="657"/>
        <location filename="../study_window.cpp" line="830"/>
        <source>%n with an error</source>
        <translation>
            <numerusform>%n 件にエラー</numerusform>
        </translation>
    </message>
</context>
</TS>
