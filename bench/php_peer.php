<?php
// The PHP peer for the selection benchmark: converts VANTREL_HTML with the
// Debian-installed league/html-to-markdown and prints the Markdown.
require '/usr/share/php/League/HTMLToMarkdown/autoload.php';
$converter = new League\HTMLToMarkdown\HtmlConverter();
echo $converter->convert(getenv('VANTREL_HTML')), "\n";
