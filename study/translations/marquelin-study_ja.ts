<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="ja_JP">
<context>
    <name>QObject</name>
    <message>
        <source>Open a Study Table or Data Files</source>
        <translation>研究データ表または度数データファイルを開く</translation>
    </message>
    <message>
        <source>Study tables (*.csv *.tsv);;Frequency data files (*.txt *.dat);;All files (*)</source>
        <translation>研究データ表 (*.csv *.tsv);;度数データファイル (*.txt *.dat);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>Figure Size</source>
        <translation>図の大きさ</translation>
    </message>
    <message>
        <source> cm</source>
        <translation> cm</translation>
    </message>
    <message>
        <source>ROC and z-ROC</source>
        <translation>ROC と z-ROC</translation>
    </message>
    <message>
        <source>ROC only</source>
        <translation>ROC のみ</translation>
    </message>
    <message>
        <source>z-ROC only</source>
        <translation>z-ROC のみ</translation>
    </message>
    <message>
        <source>Letter the panels A and B</source>
        <translation>パネルに A、B の文字を付ける</translation>
    </message>
    <message>
        <source>Width:</source>
        <translation>幅:</translation>
    </message>
    <message>
        <source>Height:</source>
        <translation>高さ:</translation>
    </message>
    <message>
        <source>Panels:</source>
        <translation>パネル:</translation>
    </message>
    <message>
        <source>PNG resolution (dpi):</source>
        <translation>PNG の解像度 (dpi):</translation>
    </message>
    <message>
        <source>Format:</source>
        <translation>形式:</translation>
    </message>
    <message>
        <source>Marquelin Study</source>
        <translation>Marquelin Study</translation>
    </message>
</context>
<context>
    <name>marquelin::study::StudyWindow</name>
    <message>
        <source>uv: unequal variance, d′ and the ratio R of the standard deviations</source>
        <translation>uv: 不等分散、d′ と標準偏差の比 R</translation>
    </message>
    <message>
        <source>ev: equal variance, d′ alone (R = 1)</source>
        <translation>ev: 等分散、d′ のみ (R = 1)</translation>
    </message>
    <message>
        <source>mixture: signal items attended with probability λ</source>
        <translation>mixture: 信号項目に確率 λ で注意が向く混合モデル</translation>
    </message>
    <message>
        <source>dpsd: recollection of signal items and equal-variance familiarity</source>
        <translation>dpsd: 信号項目の回想と等分散の親近性</translation>
    </message>
    <message>
        <source>dpsd-rn: dual process, noise items recollected as well</source>
        <translation>dpsd-rn: 二重過程、雑音項目も回想される</translation>
    </message>
    <message>
        <source>dpsd-uv: dual process with unequal-variance familiarity</source>
        <translation>dpsd-uv: 不等分散の親近性をもつ二重過程</translation>
    </message>
    <message>
        <source>Marquelin Study</source>
        <translation>Marquelin Study</translation>
    </message>
    <message>
        <source>Select a row to see its figure.</source>
        <translation>行を選ぶとその図を表示します。</translation>
    </message>
    <message>
        <source>%v of %m</source>
        <translation>%v / %m</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>The fit was cancelled; nothing was kept.</source>
        <translation>当てはめを中止しました。結果は残していません。</translation>
    </message>
    <message>
        <source>The fit failed.</source>
        <translation>当てはめに失敗しました。</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>%1 を読み込めません: %2</translation>
    </message>
    <message>
        <source>Open a study table or frequency data files (File &gt; Open, or drop them here).</source>
        <translation>研究データ表または度数データファイルを開いてください (ファイル &gt; 開く、またはここへドロップ)。</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>開く(&amp;O)...</translation>
    </message>
    <message>
        <source>&amp;Fit</source>
        <translation>当てはめ(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Save Summary...</source>
        <translation>要約を保存(&amp;S)...</translation>
    </message>
    <message>
        <source>&amp;Export Figure...</source>
        <translation>図を書き出す(&amp;E)...</translation>
    </message>
    <message>
        <source>Export Figures of &amp;All Groups...</source>
        <translation>全グループの図を書き出す(&amp;A)...</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>終了(&amp;Q)</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>編集(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Copy Row</source>
        <translation>行をコピー(&amp;C)</translation>
    </message>
    <message>
        <source>Copy the Command &amp;Line</source>
        <translation>コマンドラインをコピー(&amp;L)</translation>
    </message>
    <message>
        <source>The marquelin-fit command line is on the clipboard.</source>
        <translation>marquelin-fit のコマンドラインをクリップボードにコピーしました。</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>表示(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;All Columns</source>
        <translation>すべての列(&amp;A)</translation>
    </message>
    <message>
        <source>Only &amp;Flagged or Failed Rows</source>
        <translation>注意付き・失敗の行のみ(&amp;F)</translation>
    </message>
    <message>
        <source>Only the &amp;Best Model by AIC</source>
        <translation>AIC で最良のモデルのみ(&amp;B)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>Marquelin Study &amp;Help</source>
        <translation>Marquelin Study のヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;About Marquelin Study</source>
        <translation>Marquelin Study について(&amp;A)</translation>
    </message>
    <message>
        <source>Main</source>
        <translation>メイン</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>データ</translation>
    </message>
    <message>
        <source>No file is open.</source>
        <translation>ファイルが開かれていません。</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>グループ</translation>
    </message>
    <message>
        <source>Participant column:</source>
        <translation>参加者の列:</translation>
    </message>
    <message>
        <source>Condition column:</source>
        <translation>条件の列:</translation>
    </message>
    <message>
        <source>Other grouping columns:</source>
        <translation>その他のグループ分けの列:</translation>
    </message>
    <message>
        <source>&amp;Models</source>
        <translation>モデル(&amp;M)</translation>
    </message>
    <message>
        <source>proper: proper binormal, an ROC that never dips below chance</source>
        <translation>proper: 適正二正規モデル、ROC がチャンス線を下回らない</translation>
    </message>
    <message>
        <source>&amp;Sort By</source>
        <translation>並べ替え(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Group Order</source>
        <translation>グループの順(&amp;G)</translation>
    </message>
    <message>
        <source>&amp;Model</source>
        <translation>モデル(&amp;M)</translation>
    </message>
    <message>
        <source>&amp;Status</source>
        <translation>状態(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;AIC</source>
        <translation>AIC(&amp;A)</translation>
    </message>
    <message>
        <source>Remedies and Engine</source>
        <translation>空セルの処置と計算エンジン</translation>
    </message>
    <message>
        <source>Merge categories empty in both rows</source>
        <translation>両方の行で空のカテゴリを併合する</translation>
    </message>
    <message>
        <source>Added to every cell before fitting, e.g. 0.5; 0 adds nothing.</source>
        <translation>当てはめの前にすべてのセルに加える値 (例 0.5)。0 なら何も加えません。</translation>
    </message>
    <message>
        <source>Newton, the exact engine where it fails</source>
        <translation>ニュートン法 (失敗時は厳密エンジン)</translation>
    </message>
    <message>
        <source>The report's exact engine</source>
        <translation>結果レポートの厳密エンジン</translation>
    </message>
    <message>
        <source>Add to every cell:</source>
        <translation>各セルに加える値:</translation>
    </message>
    <message>
        <source>Engine:</source>
        <translation>エンジン:</translation>
    </message>
    <message>
        <source>Reading the Table</source>
        <translation>表の読み方</translation>
    </message>
    <message>
        <source>from the table</source>
        <translation>表から</translation>
    </message>
    <message>
        <source>Each row is one trial</source>
        <translation>1 行を 1 試行とする</translation>
    </message>
    <message>
        <source>Rating 1 is the surest "signal"</source>
        <translation>評定 1 が最も確かな「信号」</translation>
    </message>
    <message>
        <source>from the header line</source>
        <translation>見出し行から</translation>
    </message>
    <message>
        <source>tab</source>
        <translation>タブ</translation>
    </message>
    <message>
        <source>Categories:</source>
        <translation>カテゴリ数:</translation>
    </message>
    <message>
        <source>Stimulus column:</source>
        <translation>刺激の列:</translation>
    </message>
    <message>
        <source>Rating column:</source>
        <translation>評定の列:</translation>
    </message>
    <message>
        <source>Count column:</source>
        <translation>度数の列:</translation>
    </message>
    <message>
        <source>Separator:</source>
        <translation>区切り文字:</translation>
    </message>
    <message>
        <source>Noise values:</source>
        <translation>雑音の値:</translation>
    </message>
    <message>
        <source>Signal values:</source>
        <translation>信号の値:</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>当てはめ</translation>
    </message>
    <message>
        <source>Choose the groups and the models, then Fit.</source>
        <translation>グループとモデルを選び、「当てはめ」を押してください。</translation>
    </message>
    <message>
        <source>Study table: %1</source>
        <translation>研究データ表: %1</translation>
    </message>
    <message>
        <source>long (a count column)</source>
        <translation>縦長形式 (度数の列あり)</translation>
    </message>
    <message>
        <source>trial-level (one row per trial)</source>
        <translation>試行単位 (1 行 1 試行)</translation>
    </message>
    <message>
        <source>wide (n1.., s1.., one table per row)</source>
        <translation>横長形式 (n1..、s1..、1 行 1 表)</translation>
    </message>
    <message>
        <source>Format: %1. Columns: %2</source>
        <translation>形式: %1。列: %2</translation>
    </message>
    <message numerus="yes">
        <source>%n frequency data file(s)</source>
        <translation><numerusform>度数データファイル %n 個</numerusform></translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(なし)</translation>
    </message>
    <message>
        <source>(automatic)</source>
        <translation>(自動)</translation>
    </message>
    <message>
        <source>Add to every cell needs a positive number up to 1e6, not '%1'.</source>
        <translation>各セルに加える値には 1e6 以下の正の数が必要です ('%1' は使えません)。</translation>
    </message>
    <message>
        <source>Choose at least one model.</source>
        <translation>モデルを 1 つ以上選んでください。</translation>
    </message>
    <message>
        <source>Fitting...</source>
        <translation>当てはめ中...</translation>
    </message>
    <message numerus="yes">
        <source>%n group(s) fitted</source>
        <translation><numerusform>%n グループを当てはめました</numerusform></translation>
    </message>
    <message>
        <source>No figure: %1</source>
        <translation>図はありません: %1</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>%1 に書き込めません: %2</translation>
    </message>
    <message>
        <source>Saved the summary to %1.</source>
        <translation>要約を %1 に保存しました。</translation>
    </message>
    <message>
        <source>Saved the figure to %1.</source>
        <translation>図を %1 に保存しました。</translation>
    </message>
    <message numerus="yes">
        <source>%n figure(s) could not be written:</source>
        <translation><numerusform>%n 個の図を書き出せませんでした:</numerusform></translation>
    </message>
    <message>
        <source>Saved the figures to %1.</source>
        <translation>図を %1 に保存しました。</translation>
    </message>
    <message>
        <source>Save the Summary</source>
        <translation>要約の保存</translation>
    </message>
    <message>
        <source>CSV (*.csv);;JSON (*.json)</source>
        <translation>CSV (*.csv);;JSON (*.json)</translation>
    </message>
    <message>
        <source>Select a row first.</source>
        <translation>先に行を選んでください。</translation>
    </message>
    <message>
        <source>Export the Figure</source>
        <translation>図の書き出し</translation>
    </message>
    <message>
        <source>PDF (*.pdf);;SVG (*.svg);;PNG (*.png)</source>
        <translation>PDF (*.pdf);;SVG (*.svg);;PNG (*.png)</translation>
    </message>
    <message>
        <source>Folder for the Figures</source>
        <translation>図の保存先フォルダ</translation>
    </message>
    <message>
        <source>About Marquelin Study</source>
        <translation>Marquelin Study について</translation>
    </message>
    <message>
        <source>Marquelin Study %1

Fits Gaussian signal-detection rating models to every group of a study by maximum likelihood, and writes the summary and the figures that marquelin-fit writes.</source>
        <translation>Marquelin Study %1

研究のすべてのグループにガウス型信号検出評定モデルを最尤法で当てはめ、marquelin-fit と同じ要約と図を書き出します。</translation>
    </message>
    <message>
        <source>Marquelin Study Help</source>
        <translation>Marquelin Study のヘルプ</translation>
    </message>
    <message>
        <source>1. Open a study table (CSV: long, trial-level or wide) or frequency data files: File &gt; Open, drop them on the window, or name them on the command line.
2. Choose the participant and condition columns, the models and the remedies.
3. Fit. Rows are coloured by status: yellow flagged, red failed; hover for the flags.
4. Select a row for its figure and inference; File &gt; Save Summary and Export Figure write what marquelin-fit writes.

See also the manual page marquelin-study(1).</source>
        <translation>1. 研究データ表 (CSV: 縦長形式・試行単位・横長形式) または度数データファイルを開きます: ファイル &gt; 開く、ウィンドウへのドロップ、またはコマンドラインでの指定。
2. 参加者と条件の列、モデル、空セルの処置を選びます。
3. 当てはめます。行は状態で色分けされます: 黄は注意付き、赤は失敗。マウスを重ねると注意の内容を表示します。
4. 行を選ぶと図と推測結果を表示します。ファイル &gt; 要約を保存、図を書き出す は marquelin-fit と同じファイルを書き出します。

マニュアルページ marquelin-study(1) も参照してください。</translation>
    </message>
    <message numerus="yes">
        <source>%n with an error</source>
        <translation><numerusform>%n 件にエラー</numerusform></translation>
    </message>
</context>
</TS>