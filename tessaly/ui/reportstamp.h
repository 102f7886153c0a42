#pragma once
// Printing the program's list reports and receipts the common way.
#include <QString>

#include "ui/reportlayer.h"

// `ReportStamp`: puts the company, the operator, the period ("from 至 to") and the
// company's telephone number and address on a list or summary report, then shows
// it in the print preview with its print dialog.
void ReportStamp(TableReport& report, const QString& printFrom, const QString& printTo);
// The same with the period printed after `periodLabel` ("增减时间：") instead of "统计时间：".
void ReportStamp(TableReport& report, const QString& periodLabel, const QString& printFrom, const QString& printTo);

// `PrintReceipt`: after a card money operation, only when receipts are printed:
// previewed when the settings say so, otherwise straight to the default printer.
// The footer alone: "电话号码：" and "地址：" with the company's details.
void StampFooter(TableReport& report);

void PrintReceipt(const TableReport& receipt);
