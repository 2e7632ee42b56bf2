/*
 * Makes random identifiers as text, dropping the braces QUuid adds.
 */
#include "platform/uuid.h"

#include <QUuid>

QString Uuid::v4()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}
